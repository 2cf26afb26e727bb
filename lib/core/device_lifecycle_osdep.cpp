// The Linux halves of handle release (the device descriptor) and of the library use count.
#include "core/internal.h"

#include <unistd.h>

void korvan::CloseDescriptor(int descriptor)
{
    close(descriptor);
}

extern "C" {

// A new handle has no device file. Programs linked against earlier releases call these two halves, so
// they stay exported; a null handle is left alone.
void KrLib_Priv_OsDepCreateWithoutConnect(_KrDev* handle)
{
    if (handle)
        handle->deviceFd.reset();
}

// Closes the device file, if any, and leaves the handle without one.
void KrLib_Priv_OsDepRelease(_KrDev* handle)
{
    if (handle)
        handle->deviceFd.reset();
}

unsigned int KrLib_Priv_OsDepIsRealDevice(_KrDev* handle)
{
    return handle->deviceFd.valid() ? 1 : 0;
}

// Linux needs no process-wide set-up or shutdown.
unsigned int KrLib_Priv_OsDepInit(void)
{
    return KR_STATUS_OK;
}

void KrLib_Priv_OsDepUnInit(void) {}

} // extern "C"
