// Simulated cameras: raw frames exactly as each camera model sends them, with the ground truth
// behind every pixel. Used by KORVANSim, the camera test double and the tests.
#ifndef KORVAN_TOOLS_SIM_SCENE_SIMULATOR_H
#define KORVAN_TOOLS_SIM_SCENE_SIMULATOR_H

#include <cstdint>
#include <memory>
#include <vector>

namespace korvan::sim {

struct SimOptions {
    uint16_t productId = 0x2301;
    uint32_t seed = 1;
    int resolution = 100;             // revision-14 models: 100 or 10, the frames' resolution flag
    bool referenceCorrection = true;  // 0x2320: words for its reference-strip converter, else plain words
    uint32_t startTimeMs = 3000;      // camera running time (TIME) of the first frame
};

enum class FrameFault { None, WrongRevision, NoFfcYet };

struct SimFrame {
    uint32_t index = 0;
    uint32_t timeMs = 0;         // TIME of the frame
    uint64_t timeOffsetMs = 0;   // since the first frame, on the camera's clock
    unsigned ffcState = 3;       // FCS: 3 unless an FFC is under way
    std::vector<unsigned char> raw;  // the frame as the camera sends it
    std::vector<double> truth;       // kelvin per pixel, row order as the camera sees it
};

class SceneSimulator {
public:
    explicit SceneSimulator(const SimOptions& options);
    ~SceneSimulator();
    SceneSimulator(const SceneSimulator&) = delete;
    SceneSimulator& operator=(const SceneSimulator&) = delete;

    unsigned width() const;
    unsigned height() const;
    unsigned extraLines() const;
    unsigned frameBytes() const;
    uint8_t telemetryRevision() const;
    unsigned referenceColumns() const;  // leftmost columns holding the reference strip; 0 if none
    uint32_t frameRateNumerator() const;
    uint32_t frameRateDenominator() const;
    int resolution() const;             // temperature-word units per kelvin of the frames

    // Makes the next frame. Frames come in order because some converters remember earlier frames.
    // Returns false (and leaves the frame's image zero) when the library cannot convert for this
    // model, which the inversion needs.
    bool Next(SimFrame& frame, FrameFault fault = FrameFault::None);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvan::sim

#endif // KORVAN_TOOLS_SIM_SCENE_SIMULATOR_H
