// Decode check, end of a frame's decoding, and the location of a frame's telemetry.
#include "decode/decode_check.h"

#include "core/telemetry.h"

namespace korvan {

namespace {
// Revision 14 cameras report their temperature resolution in every frame.
constexpr uint8_t kRevisionWithResolutionFlag = 14;
constexpr int32_t kHighResolution = 100; // units per kelvin: 0.01 K
constexpr int32_t kLowResolution = 10;   // 0.1 K
} // namespace

unsigned int CheckFrame(_KrDev* handle, const unsigned char* raw)
{
    const Telemetry telemetry(raw + handle->imageBytes);
    if (telemetry.revision() != handle->telemetryRevision)
        return KR_STATUS_INVALID_STATE;
    if (handle->telemetryRevision == kRevisionWithResolutionFlag) {
        handle->tempResolution = telemetry.highResolution() ? kHighResolution : kLowResolution;
        return KR_STATUS_OK;
    }
    return handle->tempResolution != 0 ? KR_STATUS_OK : KR_STATUS_INVALID_STATE;
}

} // namespace korvan

extern "C" {

unsigned int KrLib_DecodeCheck(_KrDev* handle, unsigned char* raw)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeCall);
    if (call.failed())
        return call.status();
    if (!raw)
        return KR_STATUS_NULL_POINTER;
    return korvan::CheckFrame(handle, raw);
}

unsigned int KrLib_FinishDecode(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    handle->decoded = 0;
    return KR_STATUS_OK;
}

unsigned char* KrLib_GetTelemetryData(_KrDev* handle, unsigned char* raw)
{
    if (!handle || !raw)
        return nullptr;
    return raw + handle->imageBytes;
}

} // extern "C"
