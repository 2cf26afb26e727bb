// The Linux halves of handle creation and release, and of the library use count.
#include "core/internal.h"

#include <unistd.h>

extern "C" {

void KrLib_Priv_OsDepCreateWithoutConnect(_KrDev* handle)
{
    handle->deviceFd = -1;
}

void KrLib_Priv_OsDepRelease(_KrDev* handle)
{
    if (handle->deviceFd >= 0) {
        close(handle->deviceFd);
        handle->deviceFd = -1;
    }
}

unsigned int KrLib_Priv_OsDepIsRealDevice(_KrDev* handle)
{
    return handle->deviceFd >= 0 ? 1 : 0;
}

// Linux needs no process-wide set-up or shutdown.
unsigned int KrLib_Priv_OsDepInit(void)
{
    return KR_STATUS_OK;
}

void KrLib_Priv_OsDepUnInit(void) {}

} // extern "C"
