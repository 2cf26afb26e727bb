// Frames lost between the camera and the frame callback: the counts the capture thread keeps, and
// the tracker that tells the three causes apart from one dequeued buffer to the next.
#ifndef KORVAN_CAPTURE_FRAME_LOSS_H
#define KORVAN_CAPTURE_FRAME_LOSS_H

#include "core/frame_loss_counts.h"

#include <cstdint>

namespace korvan {

// One capture thread's view of the frame sequence. The driver numbers every frame it saw start, also
// those it had no free buffer for, so a gap in its sequence is a frame dropped while the callback
// held the buffers; a jump of the camera's telemetry clock beyond that gap is a frame the camera
// itself never sent. Drivers that leave the sequence at zero fall back to timing the callback.
class FrameLossTracker {
public:
    // frameIntervalMs: the camera's time per frame at the configured rate.
    FrameLossTracker(KrFrameLoss& counts, double frameIntervalMs) : counts_(counts), intervalMs_(frameIntervalMs) {}

    // A buffer the driver marked as failed or that holds less than a frame.
    void DriverFailed(uint32_t sequence);
    // A whole frame: its driver sequence, its telemetry clock (ms), and how long the callback of the
    // previous frame took (ms).
    void Delivered(uint32_t sequence, uint32_t cameraTimeMs, double previousCallbackMs);

private:
    uint32_t SequenceGap(uint32_t sequence);

    KrFrameLoss& counts_;
    const double intervalMs_;
    bool haveSequence_ = false;
    bool sequenceMoves_ = false;
    uint32_t lastSequence_ = 0;
    bool haveTime_ = false;
    uint32_t lastTimeMs_ = 0;
    uint32_t failedSinceLast_ = 0; // driver failures since the last whole frame
};

} // namespace korvan

#endif // KORVAN_CAPTURE_FRAME_LOSS_H
