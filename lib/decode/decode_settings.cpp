// Decode settings: the switches, thresholds, ranges, orientation and colour order of a handle, and
// the read-only decode facts of its model.
//
// Single-word settings are atomics, stored and loaded without a lock: a decode copies them once at
// its start (TakeDecodeSnapshot), so a change made while a frame is being decoded applies to the next
// frame. The ranges and the colorize switch, which gain control reads as a whole, are changed under
// decodeLock. Getters answer 0 for a null handle and setters do nothing.
#include "decode/decode_settings.h"

#include "core/handle_call.h"
#include "decode/decode_check.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kNoiseFilterThresholdMin = 1;
constexpr uint16_t kNoiseFilterThresholdMax = 100;

} // namespace

namespace korvan {

void TakeDecodeSnapshot(_KrDev* handle)
{
    KrDecodeSnapshot& snapshot = handle->decodeSnapshot;
    snapshot.windowCorrection = handle->windowCorrection.load();
    // Any protective-window type switches circumference correction off.
    snapshot.circumferenceCorrection = handle->circumferenceCorrection.load() != 0 && snapshot.windowCorrection == 0;
    snapshot.undistortion = handle->undistortionEnabled.load() != 0;
    snapshot.noiseFilter = handle->noiseFilter.load() != 0;
    snapshot.noiseFilterThreshold = handle->noiseFilterThreshold.load();
    snapshot.upsideDown = handle->upsideDown.load() != 0;
    snapshot.colorizeByRaw = handle->colorizeByRaw.load() != 0;
    snapshot.subtraction = handle->subtractionTemp.load() != 0 && handle->subtractionTableSet == 1;
}

} // namespace korvan

using korvan::HandleCall;
using korvan::HandleGet;
using korvan::HandleLock;
using korvan::kQuietCall;

extern "C" {

unsigned int KrLib_GetCircumferenceCorrection(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u, [](_KrDev* h) {
        return h->circumferenceAvailable ? h->circumferenceCorrection.load() : 0u;
    });
}

void KrLib_SetCircumferenceCorrection(_KrDev* handle, unsigned int on)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed() && handle->circumferenceAvailable)
        handle->circumferenceCorrection = on;
}

unsigned int KrLib_GetNoiseFilter(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u, [](_KrDev* h) { return h->noiseFilter.load(); });
}

void KrLib_SetNoiseFilter(_KrDev* handle, unsigned int on)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed())
        handle->noiseFilter = on;
}

unsigned short KrLib_GetNoiseFilterThreshold(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0,
                                     [](_KrDev* h) { return h->noiseFilterThreshold.load(); });
}

void KrLib_SetNoiseFilterThreshold(_KrDev* handle, unsigned short threshold)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (call.failed())
        return;
    if (threshold < kNoiseFilterThresholdMin)
        threshold = kNoiseFilterThresholdMin;
    if (threshold > kNoiseFilterThresholdMax)
        threshold = kNoiseFilterThresholdMax;
    handle->noiseFilterThreshold = threshold;
}

unsigned int KrLib_GetUndistortion(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u, [](_KrDev* h) { return h->undistortionEnabled.load(); });
}

void KrLib_SetUndistortion(_KrDev* handle, unsigned int on)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed())
        handle->undistortionEnabled = on;
}

unsigned short KrLib_GetFooterLines(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->extraLines; });
}

unsigned short KrLib_GetTelemetryDataLines(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->telemetryLines; });
}

unsigned char KrLib_GetSupportedTelemetryDataRevision(_KrDev* handle)
{
    return HandleGet<unsigned char>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->telemetryRevision; });
}

unsigned short KrLib_GetRefTempRegion(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->refTempRegion; });
}

// The resolution is taken from each frame's telemetry by the decode, under decodeLock.
int KrLib_GetLastTempResolution(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::Decode, 0, [](_KrDev* h) { return h->tempResolution; });
}

void KrLib_SetWindowCorrection(_KrDev* handle, unsigned int type, unsigned int /*unused*/)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed())
        handle->windowCorrection = type;
}

void KrLib_GetWindowCorrection(_KrDev* handle, unsigned int* type)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed() && type)
        *type = handle->windowCorrection;
}

void KrLib_Priv_EnableRefTemp(_KrDev* handle, unsigned int on)
{
    if (handle)
        handle->refTempEnabled = on;
}

unsigned int KrLib_GetUpsideDown(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u, [](_KrDev* h) { return h->upsideDown.load(); });
}

void KrLib_SetUpsideDown(_KrDev* handle, unsigned int on)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed())
        handle->upsideDown = on;
}

unsigned int KrLib_GetRGBOrder(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u, [](_KrDev* h) { return h->rgbOrder.load(); });
}

void KrLib_SetRGBOrder(_KrDev* handle, unsigned int order)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed())
        handle->rgbOrder = order;
}

// Range getters write nothing unless both out-parameters are given; both ends are read under the
// lock they are set under, so a pair never mixes two settings.
void KrLib_GetDecodeRange(_KrDev* handle, int* low, int* high)
{
    HandleCall call(handle, HandleLock::Decode, kQuietCall);
    if (call.failed() || !low || !high)
        return;
    *low = handle->decodeRangeLow;
    *high = handle->decodeRangeHigh;
}

void KrLib_SetDecodeRange(_KrDev* handle, int low, int high)
{
    HandleCall call(handle, HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return;
    handle->decodeRangeLow = low;
    handle->decodeRangeHigh = high;
}

void KrLib_GetAGCRange(_KrDev* handle, int* low, int* high)
{
    HandleCall call(handle, HandleLock::Decode, kQuietCall);
    if (call.failed() || !low || !high)
        return;
    *low = handle->agcRangeLow;
    *high = handle->agcRangeHigh;
}

void KrLib_SetAGCRange(_KrDev* handle, int low, int high)
{
    HandleCall call(handle, HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return;
    handle->agcRangeLow = low < 0 ? 0 : low;
    handle->agcRangeHigh = high;
}

// The mask is copied under decodeLock so that a decode on another thread never sees it half
// written.
unsigned int KrLib_SetAGCROIMask(_KrDev* handle, const unsigned int* mask)
{
    HandleCall call(handle, HandleLock::Decode, korvan::kDecodeSetting);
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
    std::memcpy(handle->agcRoiMask.get(), mask, sizeof(uint32_t) * pixelCount);
    handle->agcRoiMaskFull = std::all_of(mask, mask + pixelCount, [](uint32_t entry) { return entry != 0; });
    return KR_STATUS_OK;
}

unsigned int KrLib_GetColorizeByRaw(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::Decode, 0u, [](_KrDev* h) { return h->colorizeByRaw.load(); });
}

void KrLib_SetColorizeByRaw(_KrDev* handle, unsigned int on)
{
    HandleCall call(handle, HandleLock::Decode, korvan::kDecodeSetting);
    if (!call.failed())
        handle->colorizeByRaw = on;
}

} // extern "C"
