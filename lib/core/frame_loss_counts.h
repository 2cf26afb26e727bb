// The lost-frame counts a handle keeps for its capture session (lib/capture counts them).
#ifndef KORVAN_CORE_FRAME_LOSS_COUNTS_H
#define KORVAN_CORE_FRAME_LOSS_COUNTS_H

#include <atomic>
#include <cstdint>

// Written by the capture thread only, read by the getters from any thread; zeroed at capture start.
struct KrFrameLoss {
    std::atomic<uint32_t> driver{0};   // buffers the driver flagged as failed or filled short
    std::atomic<uint32_t> camera{0};   // frames missing from the camera's own clock
    std::atomic<uint32_t> callback{0}; // frames the driver dropped while the callback kept the buffers

    void Reset()
    {
        driver.store(0);
        camera.store(0);
        callback.store(0);
    }
};

#endif // KORVAN_CORE_FRAME_LOSS_COUNTS_H
