// Telling lost frames apart by cause: driver failures, camera skips, frames dropped behind a slow
// callback.
#include "capture/frame_loss.h"

#include <cmath>

namespace korvan {
namespace {

// Sequence or clock steps beyond this are a restart of the counter, not frames lost.
constexpr uint32_t kMaxPlausibleGap = 1u << 24;

void Add(std::atomic<uint32_t>& count, uint32_t n)
{
    if (n != 0)
        count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

} // namespace

uint32_t FrameLossTracker::SequenceGap(uint32_t sequence)
{
    uint32_t gap = 0;
    if (haveSequence_) {
        const uint32_t step = sequence - lastSequence_;
        if (step != 0)
            sequenceMoves_ = true;
        if (step > 1 && step < kMaxPlausibleGap)
            gap = step - 1;
    }
    haveSequence_ = true;
    lastSequence_ = sequence;
    return gap;
}

void FrameLossTracker::DriverFailed(uint32_t sequence)
{
    Add(counts_.driver, 1);
    // Frames the driver dropped before this one are still the callback's.
    Add(counts_.callback, SequenceGap(sequence));
    ++failedSinceLast_;
}

void FrameLossTracker::Delivered(uint32_t sequence, uint32_t cameraTimeMs, double previousCallbackMs)
{
    const uint32_t sequenceGap = SequenceGap(sequence);
    uint32_t missingByClock = 0;
    if (haveTime_ && intervalMs_ > 0) {
        const uint32_t step = cameraTimeMs - lastTimeMs_; // the clock wraps after 49 days
        if (step < kMaxPlausibleGap) {
            const double frames = std::round(step / intervalMs_);
            if (frames >= 2)
                missingByClock = static_cast<uint32_t>(frames) - 1;
        }
    }
    haveTime_ = true;
    lastTimeMs_ = cameraTimeMs;

    uint32_t dropped = sequenceGap;
    if (!sequenceMoves_ && previousCallbackMs > intervalMs_)
        dropped = missingByClock; // no sequence to go by: a gap behind a slow callback is the callback's
    Add(counts_.callback, dropped);
    const uint32_t explained = dropped + failedSinceLast_;
    Add(counts_.camera, missingByClock > explained ? missingByClock - explained : 0);
    failedSinceLast_ = 0;
}

} // namespace korvan
