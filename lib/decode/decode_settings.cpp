// Decode settings: the switches, thresholds, ranges, orientation and colour order of a handle, and
// the read-only decode facts of its model.
//
// Single-word settings are stored and loaded without a lock: a change made while a frame is being
// decoded applies to that frame or the next. The ranges and the colorize switch, which gain control
// reads as a whole, are changed under decodeLock. Getters answer 0 for a null handle and setters do
// nothing.
#include "core/handle_call.h"
#include "decode/decode_check.h"

#include <cstring>

namespace {

constexpr uint16_t kNoiseFilterThresholdMin = 1;
constexpr uint16_t kNoiseFilterThresholdMax = 100;

} // namespace

extern "C" {

unsigned int KrLib_GetCircumferenceCorrection(_KrDev* handle)
{
    return handle && handle->circumferenceAvailable ? handle->circumferenceCorrection : 0;
}

void KrLib_SetCircumferenceCorrection(_KrDev* handle, unsigned int on)
{
    if (handle && handle->circumferenceAvailable)
        handle->circumferenceCorrection = on;
}

unsigned int KrLib_GetNoiseFilter(_KrDev* handle)
{
    return handle ? handle->noiseFilter : 0;
}

void KrLib_SetNoiseFilter(_KrDev* handle, unsigned int on)
{
    if (handle)
        handle->noiseFilter = on;
}

unsigned short KrLib_GetNoiseFilterThreshold(_KrDev* handle)
{
    return handle ? static_cast<unsigned short>(handle->noiseFilterThreshold) : 0;
}

void KrLib_SetNoiseFilterThreshold(_KrDev* handle, unsigned short threshold)
{
    if (!handle)
        return;
    if (threshold < kNoiseFilterThresholdMin)
        threshold = kNoiseFilterThresholdMin;
    if (threshold > kNoiseFilterThresholdMax)
        threshold = kNoiseFilterThresholdMax;
    handle->noiseFilterThreshold = threshold;
}

unsigned int KrLib_GetUndistortion(_KrDev* handle)
{
    return handle ? handle->undistortionEnabled : 0;
}

void KrLib_SetUndistortion(_KrDev* handle, unsigned int on)
{
    if (handle)
        handle->undistortionEnabled = on;
}

unsigned short KrLib_GetFooterLines(_KrDev* handle)
{
    return handle ? static_cast<unsigned short>(handle->extraLines) : 0;
}

unsigned short KrLib_GetTelemetryDataLines(_KrDev* handle)
{
    return handle ? static_cast<unsigned short>(handle->telemetryLines) : 0;
}

unsigned char KrLib_GetSupportedTelemetryDataRevision(_KrDev* handle)
{
    return handle ? handle->telemetryRevision : 0;
}

unsigned short KrLib_GetRefTempRegion(_KrDev* handle)
{
    return handle ? handle->refTempRegion : 0;
}

int KrLib_GetLastTempResolution(_KrDev* handle)
{
    return handle ? handle->tempResolution : 0;
}

void KrLib_SetWindowCorrection(_KrDev* handle, unsigned int type, unsigned int /*unused*/)
{
    if (handle)
        handle->windowCorrection = type;
}

void KrLib_GetWindowCorrection(_KrDev* handle, unsigned int* type)
{
    if (handle && type)
        *type = handle->windowCorrection;
}

void KrLib_Priv_EnableRefTemp(_KrDev* handle, unsigned int on)
{
    if (handle)
        handle->refTempEnabled = on;
}

unsigned int KrLib_GetUpsideDown(_KrDev* handle)
{
    return handle ? handle->upsideDown : 0;
}

void KrLib_SetUpsideDown(_KrDev* handle, unsigned int on)
{
    if (handle)
        handle->upsideDown = on;
}

unsigned int KrLib_GetRGBOrder(_KrDev* handle)
{
    return handle ? handle->rgbOrder : 0;
}

void KrLib_SetRGBOrder(_KrDev* handle, unsigned int order)
{
    if (handle)
        handle->rgbOrder = order;
}

// Range getters write nothing unless both out-parameters are given.
void KrLib_GetDecodeRange(_KrDev* handle, int* low, int* high)
{
    if (!handle || !low || !high)
        return;
    *low = handle->decodeRangeLow;
    *high = handle->decodeRangeHigh;
}

void KrLib_SetDecodeRange(_KrDev* handle, int low, int high)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return;
    handle->decodeRangeLow = low;
    handle->decodeRangeHigh = high;
}

void KrLib_GetAGCRange(_KrDev* handle, int* low, int* high)
{
    if (!handle || !low || !high)
        return;
    *low = handle->agcRangeLow;
    *high = handle->agcRangeHigh;
}

void KrLib_SetAGCRange(_KrDev* handle, int low, int high)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return;
    handle->agcRangeLow = low < 0 ? 0 : low;
    handle->agcRangeHigh = high;
}

// The mask is copied under decodeLock so that a decode on another thread never sees it half
// written.
unsigned int KrLib_SetAGCROIMask(_KrDev* handle, const unsigned int* mask)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    if (!mask)
        return KR_STATUS_NULL_POINTER;
    const uint32_t pixelCount = handle->pixelCount;
    bool anySet = false;
    for (uint32_t i = 0; i < pixelCount && !anySet; ++i)
        anySet = mask[i] != 0;
    if (!anySet)
        return KR_STATUS_INVALID_VALUE;
    if (!handle->agcRoiMask)
        return KR_STATUS_NO_MEMORY; // the model table could not allocate it
    std::memcpy(handle->agcRoiMask, mask, sizeof(uint32_t) * pixelCount);
    return KR_STATUS_OK;
}

unsigned int KrLib_GetColorizeByRaw(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    return call.failed() ? 0 : handle->colorizeByRaw;
}

void KrLib_SetColorizeByRaw(_KrDev* handle, unsigned int on)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (!call.failed())
        handle->colorizeByRaw = on;
}

} // extern "C"
