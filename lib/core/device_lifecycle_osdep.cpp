// The Linux halves of handle release (the device descriptor) and of the library use count.
#include "core/internal.h"

#include <unistd.h>

void korvan::CloseDescriptor(int descriptor)
{
    close(descriptor);
}

extern "C" {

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
