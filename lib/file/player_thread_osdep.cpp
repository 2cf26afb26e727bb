// Linux half of the player thread: creating and joining it.
#include "core/internal.h"

#include <pthread.h>

namespace {

void* PlayerThreadMain(void* handle)
{
    return KrLib_Priv_FileReadProc(static_cast<_KrDev*>(handle));
}

} // namespace

extern "C" {

unsigned int KrLib_Priv_OsDepFileReadThreadStart(_KrDev* handle)
{
    if (pthread_create(&handle->playerThread, nullptr, PlayerThreadMain, handle) != 0)
        return KR_STATUS_NO_MEMORY;
    handle->playerThreadStarted = 1;
    return KR_STATUS_OK;
}

void KrLib_Priv_OsDepFileReadThreadStop(_KrDev* handle)
{
    if (!handle->playerThreadStarted)
        return;
    pthread_join(handle->playerThread, nullptr);
    handle->playerThreadStarted = 0;
}

} // extern "C"
