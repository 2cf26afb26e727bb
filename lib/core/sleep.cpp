// Sleeping for a number of milliseconds, resumed across signals, or until a signal arrives.
#include "core/internal.h"

#include <cerrno>
#include <sys/select.h>
#include <time.h>

extern "C" void KrLib_Priv_Sleep(unsigned int ms)
{
    if (ms == 0xFFFFFFFFu) {
        // No descriptors and no time-out: returns only when a signal handler has run.
        pselect(0, nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    struct timespec remaining {};
    remaining.tv_sec = ms / 1000;
    remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR)
            return;
    }
}
