// The newest decoded frame, handed from the capture thread to every HTTP client that waits for it.
#ifndef KORVAN_TOOLS_VIEW_FRAME_HUB_H
#define KORVAN_TOOLS_VIEW_FRAME_HUB_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvan::view {

struct ViewFrame {
    uint64_t number = 0;   // 1 for the first frame served, then one more for each
    uint32_t timeMs = 0;   // the camera's running time (TIME) of the frame
    unsigned ffcState = 3; // 3 when no flat-field correction is under way
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint16_t> table;  // hundredths of a kelvin, row order
    std::vector<uint8_t> image;   // the coloured picture, `channels` bytes per pixel
    unsigned channels = 3;        // 3 (RGB) or 1 (grey)
};

// Keeps one frame: a slow reader misses frames instead of holding any up.
class FrameHub {
public:
    // Copies `frame` in (the vectors are reused, so a steady stream allocates nothing) and gives it
    // the next number; wakes every waiter.
    void Publish(const ViewFrame& frame);

    // Copies the newest frame into `out` once its number is above `after`. False after `timeoutMs`
    // without one, or once Close() was called.
    bool WaitNewer(uint64_t after, unsigned timeoutMs, ViewFrame& out);

    uint64_t LatestNumber() const;

    // Wakes every waiter for good (the server is stopping).
    void Close();
    bool Closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable published_;
    ViewFrame latest_;
    bool closed_ = false;
};

// Copies a frame's fields into `out`, reusing its vectors.
void CopyFrame(const ViewFrame& from, ViewFrame& out);

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_FRAME_HUB_H
