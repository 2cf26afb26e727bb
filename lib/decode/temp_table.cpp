// Handing out the temperature table of the frame being decoded.
#include "decode/decode_check.h"

#include <cstring>

extern "C" unsigned int KrLib_GetTempTable(_KrDev* handle, void* out, unsigned int size)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    if (!out)
        return KR_STATUS_NULL_POINTER;
    if (size < handle->imageBytes)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    // The size check runs first, so a buffer that is too small gets KR_STATUS_NOT_ENOUGH_SIZE even
    // before any frame has been decoded.
    if (!handle->decoded)
        return KR_STATUS_NOT_YET;
    // Copies exactly imageBytes bytes, so any room in out beyond that is left untouched.
    std::memcpy(out, handle->tempTable.get(), handle->imageBytes);
    return KR_STATUS_OK;
}
