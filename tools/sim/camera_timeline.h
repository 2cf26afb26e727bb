// The simulated camera's clock and housekeeping: running time, FFC schedule, sensor temperatures.
#ifndef KORVAN_TOOLS_SIM_CAMERA_TIMELINE_H
#define KORVAN_TOOLS_SIM_CAMERA_TIMELINE_H

#include <cstdint>

namespace korvan::sim {

// What the telemetry of one frame reports.
struct CameraState {
    uint32_t time;           // TIME, ms
    unsigned ffcState;       // FCS
    uint16_t fpaTemp;        // FPAT, centi-kelvin
    uint16_t housingTemp;    // HOUT
    uint32_t timeAtFfc;      // TIME_FFC
    uint16_t fpaTempAtFfc;   // FPATFC
    uint16_t housingTempAtFfc; // HOUTFC
};

// A camera that did an FFC while booting, one shortly after streaming starts, and then one every
// three minutes; each FFC reports states 0, 1, 2 over a few frames. The focal plane warms slowly.
class CameraTimeline {
public:
    CameraTimeline(uint32_t startTimeMs, uint32_t frameRateNumerator, uint32_t frameRateDenominator);

    uint32_t TimeOfFrame(uint32_t frame) const;
    CameraState StateOfFrame(uint32_t frame) const;

private:
    uint32_t startTimeMs_;
    uint32_t frameRateNumerator_;
    uint32_t frameRateDenominator_;
};

} // namespace korvan::sim

#endif // KORVAN_TOOLS_SIM_CAMERA_TIMELINE_H
