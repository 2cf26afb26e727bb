// The bounded frame queue of a streaming camera.
#include "frame_queue.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>

namespace korvan::python {

int64_t RealtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are scaled to nanoseconds and the nanosecond part is added. For example, 2 s
    // and 5 ns give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A capacity of 0 is raised to 1, so the modulo in Push and Pop never divides by zero. Every slot
// is sized here, so Push never resizes.
FrameQueue::FrameQueue(size_t capacity, size_t frameBytes) : slots_(capacity < 1 ? 1 : capacity), frameBytes_(frameBytes)
{
    for (QueuedFrame& slot : slots_)
        slot.bytes.resize(frameBytes);
}

void FrameQueue::Push(const uint8_t* frame, size_t length)
{
    // The clock is read before taking the lock, which keeps the locked section short.
    const int64_t now = RealtimeNs();
    {
        std::lock_guard lock(mutex_);
        ++received_;
        // When the queue is full, the oldest frame is given up by advancing head_. For example,
        // with capacity 4, head_ 2 and count_ 4: head_ becomes 3, count_ becomes 3, and the new
        // frame lands in slot (3+3)%4 = 2, the slot just freed.
        if (count_ == slots_.size()) {
            head_ = (head_ + 1) % slots_.size();
            --count_;
            ++dropped_;
        }
        QueuedFrame& slot = slots_[(head_ + count_) % slots_.size()];
        // At most frameBytes_ bytes are copied, so a longer input is cut to the slot's size.
        std::memcpy(slot.bytes.data(), frame, length < frameBytes_ ? length : frameBytes_);
        slot.number = received_;
        slot.hostTimeNs = now;
        ++count_;
    }
    // The waiter is notified after the lock is released, so it can take the mutex at once.
    arrived_.notify_one();
}

bool FrameQueue::Pop(QueuedFrame& out, unsigned int waitMs, bool newestOnly)
{
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return count_ > 0; }))
        return false;
    if (newestOnly) {
        // With newestOnly, every frame but the last is counted as dropped. For example, with
        // capacity 4, head_ 1 and count_ 3: dropped_ grows by 2 and head_ becomes (1+2)%4 = 3.
        dropped_ += count_ - 1;
        head_ = (head_ + count_ - 1) % slots_.size();
        count_ = 1;
    }
    QueuedFrame& slot = slots_[head_];
    // The buffers are swapped, not copied, so the slot keeps out's old buffer. The next Push
    // copies up to frameBytes_ bytes into it.
    std::swap(slot.bytes, out.bytes);
    out.number = slot.number;
    out.hostTimeNs = slot.hostTimeNs;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return true;
}

uint64_t FrameQueue::dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

uint64_t FrameQueue::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace korvan::python
