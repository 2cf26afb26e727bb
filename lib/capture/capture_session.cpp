// Capture session: set-up, start, stop and release of frame delivery, for cameras and recordings.
#include "core/handle_call.h"

namespace {

constexpr unsigned int kFastFrameRateMode = 1;

bool HasFastFrameRate(const _KrDev* handle)
{
    const uint16_t productId = handle->deviceInfo.productId;
    return productId == 0x2300 || productId == 0x2301;
}

// Stops whatever delivers frames on the handle; `capturing` is already lowered.
unsigned int StopDelivery(_KrDev* handle)
{
    if (handle->isPlayback)
        return KrLib_Priv_FileReadStop(handle);
    const unsigned int status = KrLib_Priv_OsDepCaptureStop(handle);
    KrLib_Priv_OsDepObserverStop(handle);
    return status;
}

} // namespace

extern "C" void KrLib_Priv_SetFrameRate(_KrDev* handle, unsigned int frameRateMode)
{
    // 25.9 frames per second where the model offers it and the caller asks; 259/30 otherwise.
    handle->frameRateNumerator = 259;
    handle->frameRateDenominator = (frameRateMode == kFastFrameRateMode && HasFastFrameRate(handle)) ? 10 : 30;
}

extern "C" unsigned int KrLib_CaptureSetup(_KrDev* handle, unsigned int frameRateMode, KrFrameCallback callback,
                                           void* userData)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None);
    if (call.failed())
        return call.status();
    if (!callback)
        return KR_STATUS_NULL_POINTER;
    KrLib_Priv_SetFrameRate(handle, frameRateMode);
    return KrLib_Priv_OsDepCaptureSetup(handle, frameRateMode, callback, userData);
}

extern "C" unsigned int KrLib_CaptureStart(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None);
    if (call.failed())
        return call.status();
    uint32_t idle = 0;
    if (!handle->capturing.compare_exchange_strong(idle, 1))
        return KR_STATUS_OK; // already delivering

    unsigned int status;
    if (handle->isPlayback) {
        status = KrLib_Priv_FileReadStart(handle);
    } else {
        status = KrLib_Priv_OsDepObserverStart(handle);
        if (status == KR_STATUS_OK) {
            status = KrLib_Priv_OsDepCaptureStart(handle);
            if (status != KR_STATUS_OK)
                KrLib_Priv_OsDepObserverStop(handle);
        }
    }
    if (status != KR_STATUS_OK)
        handle->capturing.store(0);
    return status;
}

extern "C" unsigned int KrLib_CaptureStop(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None);
    if (call.failed())
        return call.status();
    if (handle->capturing.exchange(0) == 0)
        return KR_STATUS_OK;
    return StopDelivery(handle);
}

extern "C" void KrLib_CaptureRelease(_KrDev* handle)
{
    if (!handle)
        return;
    KrLib_CaptureStop(handle);
    // A lost or invalidated camera refuses the stop (4), yet its thread must be joined and its
    // buffers unmapped before the device file closes.
    if (handle->isPlayback ? handle->capturing.exchange(0) != 0 : handle->captureBuffers != nullptr) {
        handle->capturing.store(0);
        StopDelivery(handle);
    }
    KrLib_Priv_OsDepCaptureRelease(handle);
}
