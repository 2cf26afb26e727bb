// Reconnecting a camera on Linux: the reconnect bit of the configuration word, then a wait for the
// device file to come back.
#include "core/discovery.h"

#include <unistd.h>

namespace {

constexpr unsigned short kReconnectBit = 0x8000;
constexpr int kReappearTries = 5;
constexpr unsigned int kReappearPollMs = 1000;

} // namespace

extern "C" unsigned int KrLib_Priv_OsDepReconnect(_KrDev* handle)
{
    if (!handle)
        return KR_STATUS_NULL_POINTER;
    KrLib_CaptureStop(handle);
    // While the camera is away `capturing` reads 1, so no other thread starts streaming on it.
    handle->ready.store(1);
    handle->capturing.store(1);
    unsigned short config = 0;
    const unsigned int status = KrLib_GetConfig(handle, &config);
    if (status != KR_STATUS_OK) {
        handle->ready.store(0);
        handle->capturing.store(0);
        return status;
    }
    KrLib_SetConfig(handle, static_cast<unsigned short>(config | kReconnectBit));

    if (handle->deviceFd >= 0)
        close(handle->deviceFd);
    handle->deviceFd = -1;
    handle->ready.store(0);
    handle->capturing.store(0);

    for (int attempt = 0; attempt < kReappearTries; ++attempt) {
        KrLib_Priv_Sleep(kReappearPollMs);
        if (korvan::DeviceFileExists(handle->devicePath))
            return KR_STATUS_OK;
    }
    return KR_STATUS_DEVICE_NOT_FOUND;
}
