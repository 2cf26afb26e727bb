// SIGINT and SIGTERM during an export: noted by a flag that the run looks at between frames.
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace korvan::exporter {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void OnInterrupt(int)
{
    g_interrupted.store(true);
}

} // namespace

void InstallInterruptHandlers()
{
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction current{};
        if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action{};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

bool InterruptRequested()
{
    return g_interrupted.load();
}

} // namespace korvan::exporter
