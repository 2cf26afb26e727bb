// --threads=N of the tools that decode a recording on several threads.
#include "thread_count.h"

#include <algorithm>
#include <unistd.h>

namespace korvan::tools {

unsigned DefaultThreadCount()
{
    // sysconf gives -1 when it cannot tell the count, so anything below 1 becomes a single thread.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online < 1 ? 1u : static_cast<unsigned>(std::min<long>(online, kMaxThreads));
}

bool ParseThreadCount(const std::string& text, unsigned& threads)
{
    // Three digits at most keep std::stoul from overflowing, and signs or blanks fail the digit
    // check.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value < 1 || value > kMaxThreads)
        return false;
    threads = value;
    return true;
}

unsigned ThreadsForFrames(unsigned threads, bool asked, unsigned frames)
{
    if (asked)
        return threads;
    // With 8 threads, 1000 frames give 1000 / 200 = 5 and 150 frames give 0, raised to 1; max
    // keeps the upper bound from falling below the lower one.
    return std::clamp(frames / kFramesPerThread, 1u, std::max(threads, 1u));
}

const char* FrameToFrameState(_KrDev* handle)
{
    if (KrLib_GetRefTempRegion(handle) != 0)
        return "reference strip";
    unsigned window = 0;
    KrLib_GetWindowCorrection(handle, &window);
    if (window != 0)
        return "window correction";
    if (KrLib_GetTimeBasedAGC(handle) != 0)
        return "time-based gain";
    return nullptr;
}

} // namespace korvan::tools
