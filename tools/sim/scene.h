// The simulated scene: what a camera looks at, as a temperature per pixel and frame.
#ifndef KORVAN_TOOLS_SIM_SCENE_H
#define KORVAN_TOOLS_SIM_SCENE_H

#include <cstdint>

namespace korvan::sim {

// A gently graded background (about 290 to 300 K) with a warm blob that moves, a hot spot, a cold
// object and sensor noise. Deterministic for a seed: the same (seed, frame, pixel) always gives the
// same temperature.
class Scene {
public:
    Scene(uint32_t seed, unsigned width, unsigned height);

    // Temperature in kelvin of pixel (x, y) in frame `frame`, noise included.
    double Temperature(unsigned x, unsigned y, uint32_t frame) const;

    // Without noise, for picking regions whose truth is known to be flat.
    double NoiselessTemperature(unsigned x, unsigned y, uint32_t frame) const;

private:
    double Noise(unsigned x, unsigned y, uint32_t frame) const;

    uint32_t seed_;
    unsigned width_;
    unsigned height_;
    double blobPhase_;
};

} // namespace korvan::sim

#endif // KORVAN_TOOLS_SIM_SCENE_H
