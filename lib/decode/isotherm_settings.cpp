// Isotherm bands of a handle, set and read under decodeLock so a frame is painted with one set.
#include "decode/decode_check.h"

#include <cmath>

extern "C" {

unsigned int KrLib_SetIsotherm(_KrDev* handle, unsigned int index, unsigned int on, double lowKelvin,
                               double highKelvin, unsigned int rgb)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    // Rejects an index at or beyond KR_MAX_ISOTHERMS, NaN or infinite bounds, a low bound above
    // the high one, and colours wider than 24 bits (0x1000000 fails, 0xFFFFFF passes); equal
    // bounds are accepted.
    if (index >= KR_MAX_ISOTHERMS || !std::isfinite(lowKelvin) || !std::isfinite(highKelvin) ||
        lowKelvin > highKelvin || rgb > 0xFFFFFFu)
        return KR_STATUS_INVALID_VALUE;
    // Any nonzero `on` is stored as 1, so a caller passing 5 later reads back 1.
    handle->isotherms[index] = {on != 0 ? 1u : 0u, lowKelvin, highKelvin, rgb};
    return KR_STATUS_OK;
}

// Any out-parameter may be null.
unsigned int KrLib_GetIsotherm(_KrDev* handle, unsigned int index, unsigned int* on, double* lowKelvin,
                               double* highKelvin, unsigned int* rgb)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    // A failed handle call returns its status before the index is checked, and no out-parameter is
    // written.
    if (call.failed())
        return call.status();
    // This is the same index bound as the setter; on rejection every out-parameter is left
    // untouched.
    if (index >= KR_MAX_ISOTHERMS)
        return KR_STATUS_INVALID_VALUE;
    const KrIsotherm& band = handle->isotherms[index];
    if (on)
        *on = band.on;
    if (lowKelvin)
        *lowKelvin = band.lowKelvin;
    if (highKelvin)
        *highKelvin = band.highKelvin;
    if (rgb)
        *rgb = band.rgb;
    return KR_STATUS_OK;
}

} // extern "C"
