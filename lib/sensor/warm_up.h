// The warm-up rule of the calibrated converters (type A and type D), written once.
#ifndef KORVAN_SENSOR_WARM_UP_H
#define KORVAN_SENSOR_WARM_UP_H

#include <cstdint>

namespace korvan {

// An FFC in the first seconds of running with a cool focal plane leaves the detector warming up:
// until the next FFC its frames need the warm-up calibration.
inline bool WarmingUp(uint32_t timeAtFfcMs, double fpaTempAtFfcKelvin)
{
    constexpr uint32_t kWarmUpFfcLimitMs = 4999;
    constexpr double kWarmUpFpaLimit = 311.0;
    return timeAtFfcMs <= kWarmUpFfcLimitMs && fpaTempAtFfcKelvin < kWarmUpFpaLimit;
}

} // namespace korvan

#endif // KORVAN_SENSOR_WARM_UP_H
