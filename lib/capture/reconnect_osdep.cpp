// Reconnecting a camera on Linux: the reconnect bit of the configuration word, then a wait for the
// device file to come back.
#include "capture/capture_session.h"
#include "control/config_word.h"
#include "core/discovery.h"
#include "core/handle_call.h"

#include <unistd.h>

namespace {

constexpr unsigned short kReconnectBit = 0x8000;
constexpr int kReappearTries = 5;
constexpr unsigned int kReappearPollMs = 1000;

// Ends the session and asks the camera to reconnect, under sessionLock, so that no start interleaves;
// afterwards the handle is not ready and every start answers 4. Works on a lost camera too.
unsigned int RequestReconnect(_KrDev* handle)
{
    std::lock_guard<std::mutex> session(handle->sessionLock);
    korvan::EndSession(handle);
    {
        korvan::ScopedLock control(handle->controlLock);
        unsigned short config = 0;
        const unsigned int status = korvan::ReadConfigWord(handle, &config);
        if (status != KR_STATUS_OK) {
            handle->ready.store(0);
            return status;
        }
        korvan::WriteConfigWord(handle, static_cast<unsigned short>(config | kReconnectBit));
        handle->ready.store(0);
        handle->deviceFd.reset();
    }
    return KR_STATUS_OK;
}

} // namespace

extern "C" unsigned int KrLib_Priv_OsDepReconnect(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, {.clearError = true, .needReady = false, .needDevice = true});
    if (call.failed())
        return call.status();
    if (unsigned int status = RequestReconnect(handle))
        return status;
    for (int attempt = 0; attempt < kReappearTries; ++attempt) {
        KrLib_Priv_Sleep(kReappearPollMs);
        if (korvan::DeviceFileExists(handle->devicePath))
            return KR_STATUS_OK;
    }
    return KR_STATUS_DEVICE_NOT_FOUND;
}
