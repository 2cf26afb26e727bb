// The newest decoded frame, handed from the capture thread to every HTTP client that waits for it.
#include "frame_hub.h"

#include <chrono>

namespace korvan::view {

void CopyFrame(const ViewFrame& from, ViewFrame& out)
{
    out.number = from.number;
    out.timeMs = from.timeMs;
    out.ffcState = from.ffcState;
    out.width = from.width;
    out.height = from.height;
    out.channels = from.channels;
    out.table.assign(from.table.begin(), from.table.end());
    out.image.assign(from.image.begin(), from.image.end());
}

void FrameHub::Publish(const ViewFrame& frame)
{
    {
        std::lock_guard lock(mutex_);
        // The number comes from the hub's own count and overwrites whatever the copied frame
        // carried, so published frames are numbered 1, 2, 3 ... whatever the source puts in
        // `number`.
        const uint64_t number = latest_.number + 1;
        CopyFrame(frame, latest_);
        latest_.number = number;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    published_.notify_all();
}

bool FrameHub::WaitNewer(uint64_t after, unsigned timeoutMs, ViewFrame& out)
{
    std::unique_lock lock(mutex_);
    // The predicate also covers spurious wakeups; with `after` at 5 and frame 7 the newest, the
    // wait ends at once and frame 6 is never seen.
    const bool ready = published_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [&] { return closed_ || latest_.number > after; });
    if (!ready || closed_)
        return false;
    CopyFrame(latest_, out);
    return true;
}

uint64_t FrameHub::LatestNumber() const
{
    std::lock_guard lock(mutex_);
    return latest_.number;
}

bool FrameHub::Closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void FrameHub::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    published_.notify_all();
}

} // namespace korvan::view
