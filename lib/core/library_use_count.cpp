// The library use count: the first user runs the OS set-up, the last one its shutdown.
#include "core/internal.h"

#include <mutex>

namespace {

std::mutex g_useCountMutex; // callers need not serialise, but a lock costs nothing here
int g_useCount = 0;

} // namespace

extern "C" {

unsigned int KrLib_Priv_Init(unsigned int* hostError)
{
    (void)hostError; // the OS set-up of this platform cannot fail
    std::lock_guard<std::mutex> lock(g_useCountMutex);
    if (g_useCount >= 1) {
        ++g_useCount;
        return KR_STATUS_OK;
    }
    const unsigned int status = KrLib_Priv_OsDepInit();
    if (status == KR_STATUS_OK)
        g_useCount = 1;
    return status;
}

void KrLib_Priv_UnInit(void)
{
    std::lock_guard<std::mutex> lock(g_useCountMutex);
    if (g_useCount < 1)
        return;
    if (--g_useCount == 0)
        KrLib_Priv_OsDepUnInit();
}

} // extern "C"
