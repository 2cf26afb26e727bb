// The bounded queue between a camera's capture thread and Python: the capture thread copies each raw
// frame into a slot allocated beforehand and never takes the GIL; Python takes frames out.
#ifndef KORVAN_PYTHON_FRAME_QUEUE_H
#define KORVAN_PYTHON_FRAME_QUEUE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvan::python {

// One raw frame as it left the capture thread.
struct QueuedFrame {
    std::vector<uint8_t> bytes;
    uint64_t number = 0;  // 1 for the first frame since capture started, counting dropped ones
    int64_t hostTimeNs = 0; // CLOCK_REALTIME when the frame arrived
};

// The host's wall clock (CLOCK_REALTIME) in nanoseconds.
int64_t RealtimeNs();

class FrameQueue {
public:
    // `capacity` frames of `frameBytes` each, allocated now.
    FrameQueue(size_t capacity, size_t frameBytes);

    // Capture thread: copies the frame into the oldest free slot, or over the oldest queued frame
    // when the queue is full (counted as dropped). Allocates nothing.
    void Push(const uint8_t* frame, size_t length);

    // Waits up to `waitMs` for a frame and moves the oldest (or, with `newestOnly`, the newest, the
    // others counted as dropped) into `out`, whose buffer of frameBytes takes its slot. False when
    // none came.
    bool Pop(QueuedFrame& out, unsigned int waitMs, bool newestOnly);

    uint64_t dropped() const;
    uint64_t received() const;
    size_t capacity() const { return slots_.size(); }
    size_t frameBytes() const { return frameBytes_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<QueuedFrame> slots_;
    size_t frameBytes_;
    size_t head_ = 0;   // oldest queued frame
    size_t count_ = 0;  // frames queued
    uint64_t received_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace korvan::python

#endif // KORVAN_PYTHON_FRAME_QUEUE_H
