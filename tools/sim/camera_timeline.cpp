// The simulated camera's clock and housekeeping: running time, FFC schedule, sensor temperatures.
#include "camera_timeline.h"

#include <cmath>

namespace korvan::sim {
namespace {

constexpr uint32_t kBootFfcMs = 1000;
constexpr uint32_t kFirstFfcMs = 4000;
constexpr uint32_t kFfcPeriodMs = 180000;
constexpr unsigned kFramesPerFfcState = 2; // states 0, 1, 2 last two frames each
constexpr double kFpaStart = 300.0;        // K
constexpr double kFpaWarmRise = 2.0;       // K, approached over minutes
constexpr double kFpaWarmTimeMs = 600000.0;
constexpr double kHousingAboveFpa = 1.2;   // K

// Time of the last FFC that started at or before `time`.
uint32_t LastFfcAt(uint32_t time)
{
    if (time < kFirstFfcMs)
        return kBootFfcMs;
    return kFirstFfcMs + (time - kFirstFfcMs) / kFfcPeriodMs * kFfcPeriodMs;
}

double FpaKelvin(uint32_t time)
{
    return kFpaStart + kFpaWarmRise * (1.0 - std::exp(-static_cast<double>(time) / kFpaWarmTimeMs)) + 0.05 * std::sin(time / 20000.0);
}

uint16_t CentiKelvin(double kelvin)
{
    return static_cast<uint16_t>(std::lround(kelvin * 100.0));
}

} // namespace

CameraTimeline::CameraTimeline(uint32_t startTimeMs, uint32_t frameRateNumerator, uint32_t frameRateDenominator)
    : startTimeMs_(startTimeMs), frameRateNumerator_(frameRateNumerator), frameRateDenominator_(frameRateDenominator)
{
}

uint32_t CameraTimeline::TimeOfFrame(uint32_t frame) const
{
    return startTimeMs_ +
           static_cast<uint32_t>(static_cast<uint64_t>(frame) * 1000u * frameRateDenominator_ / frameRateNumerator_);
}

CameraState CameraTimeline::StateOfFrame(uint32_t frame) const
{
    CameraState state{};
    state.time = TimeOfFrame(frame);
    state.fpaTemp = CentiKelvin(FpaKelvin(state.time));
    state.housingTemp = CentiKelvin(FpaKelvin(state.time) + kHousingAboveFpa);
    state.timeAtFfc = LastFfcAt(state.time);
    state.fpaTempAtFfc = CentiKelvin(FpaKelvin(state.timeAtFfc));
    state.housingTempAtFfc = CentiKelvin(FpaKelvin(state.timeAtFfc) + kHousingAboveFpa);

    // Frames of this stream that fall inside the FFC report its progress.
    state.ffcState = 3;
    if (state.timeAtFfc >= startTimeMs_) {
        // First frame at or after the FFC's start.
        uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(state.timeAtFfc - startTimeMs_) *
                                               frameRateNumerator_ / (1000u * frameRateDenominator_));
        while (TimeOfFrame(first) < state.timeAtFfc)
            ++first;
        while (first > 0 && TimeOfFrame(first - 1) >= state.timeAtFfc)
            --first;
        const uint32_t into = frame - first;
        if (into < 3 * kFramesPerFfcState)
            state.ffcState = into / kFramesPerFfcState;
    }
    return state;
}

} // namespace korvan::sim
