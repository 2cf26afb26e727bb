// Capture session: set-up, start, stop and release of frame delivery, for cameras and recordings.
// Every transition of the session state runs under the handle's sessionLock (see KrSessionState).
#include "capture/capture_session.h"

#include "core/handle_call.h"
#include "core/model_table.h"

namespace {

constexpr unsigned int kFastFrameRateMode = 1;

bool HasFastFrameRate(const _KrDev* handle)
{
    return korvan::ModelRowOf(*handle).fastFrameRate;
}

unsigned int StartDelivery(_KrDev* handle)
{
    if (handle->isPlayback)
        return KrLib_Priv_FileReadStart(handle);
    unsigned int status = KrLib_Priv_OsDepObserverStart(handle);
    if (status != KR_STATUS_OK)
        return status;
    status = KrLib_Priv_OsDepCaptureStart(handle);
    if (status != KR_STATUS_OK)
        KrLib_Priv_OsDepObserverStop(handle);
    return status;
}

unsigned int StopDelivery(_KrDev* handle)
{
    if (handle->isPlayback)
        return KrLib_Priv_FileReadStop(handle);
    const unsigned int status = KrLib_Priv_OsDepCaptureStop(handle);
    KrLib_Priv_OsDepObserverStop(handle);
    return status;
}

} // namespace

namespace korvan {

bool SessionDelivering(const _KrDev* handle)
{
    const KrSessionState state = handle->sessionState.load();
    return state == KrSessionState::Starting || state == KrSessionState::Streaming;
}

bool MarkSessionLost(_KrDev* handle)
{
    for (KrSessionState from : {KrSessionState::Streaming, KrSessionState::Starting}) {
        KrSessionState expected = from;
        if (handle->sessionState.compare_exchange_strong(expected, KrSessionState::Lost))
            return true;
    }
    return false;
}

unsigned int EndSession(_KrDev* handle)
{
    if (handle->sessionState.load() == KrSessionState::Idle)
        return KR_STATUS_OK;
    handle->sessionState.store(KrSessionState::Stopping);
    const unsigned int status = StopDelivery(handle);
    handle->sessionState.store(KrSessionState::Idle);
    return status;
}

} // namespace korvan

extern "C" void KrLib_Priv_SetFrameRate(_KrDev* handle, unsigned int frameRateMode)
{
    // 25.9 frames per second where the model offers it and the caller asks; 259/30 otherwise.
    handle->frameRateNumerator = 259;
    handle->frameRateDenominator = (frameRateMode == kFastFrameRateMode && HasFastFrameRate(handle)) ? 10 : 30;
}

extern "C" unsigned int KrLib_CaptureSetup(_KrDev* handle, unsigned int frameRateMode, KrFrameCallback callback,
                                           void* userData)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kDeviceCall);
    if (call.failed())
        return call.status();
    if (!callback)
        return KR_STATUS_NULL_POINTER;
    std::lock_guard<std::mutex> session(handle->sessionLock);
    KrLib_Priv_SetFrameRate(handle, frameRateMode);
    return KrLib_Priv_OsDepCaptureSetup(handle, frameRateMode, callback, userData);
}

extern "C" unsigned int KrLib_CaptureStart(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kDeviceCall);
    if (call.failed())
        return call.status();
    std::lock_guard<std::mutex> session(handle->sessionLock);
    switch (handle->sessionState.load()) {
    case KrSessionState::Idle:
        break;
    case KrSessionState::Lost:
        return KR_STATUS_DEVICE_NOT_READY; // the camera went away after the ready check
    default:
        return KR_STATUS_OK; // already delivering
    }
    handle->sessionState.store(KrSessionState::Starting);
    const unsigned int status = StartDelivery(handle);
    KrSessionState starting = KrSessionState::Starting;
    if (status != KR_STATUS_OK)
        handle->sessionState.store(KrSessionState::Idle);
    else // the thread may have found the camera gone already: then the session stays Lost
        handle->sessionState.compare_exchange_strong(starting, KrSessionState::Streaming);
    return status;
}

extern "C" unsigned int KrLib_CaptureStop(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kDeviceCall);
    if (call.failed())
        return call.status();
    std::lock_guard<std::mutex> session(handle->sessionLock);
    return korvan::EndSession(handle);
}

// Also for a lost or invalidated handle, which refuses the stop (4): its thread must still be joined
// and its buffers unmapped before the device file closes.
extern "C" void KrLib_CaptureRelease(_KrDev* handle)
{
    if (!handle || handle->kind != KrHandleKind::Device)
        return;
    KrLib_Priv_ClearError(handle);
    std::lock_guard<std::mutex> session(handle->sessionLock);
    korvan::EndSession(handle);
    KrLib_Priv_OsDepCaptureRelease(handle);
}
