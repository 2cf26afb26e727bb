// The type D correction: reference-sensor calibration, FFC drift and the per-pixel shift.
#ifndef KORVAN_SENSOR_TYPE_D_CONVERTER_H
#define KORVAN_SENSOR_TYPE_D_CONVERTER_H

#include <cstdint>

namespace korvan {

// Kelvin seen by the reference sensor for one of its raw words.
double ReferenceSensorTemperature(uint16_t word);

// What one frame knows about its FFC history, for the drift term.
struct TypeDDriftInput {
    uint32_t timeMs;        // TIME
    uint32_t sinceFfcMs;    // TIME - TIME_FFC, unsigned
    double fpaTemp;         // Tfpa, kelvin
    double fpaTempAtFfc;    // Tffc, kelvin
    double referenceImage;  // B: what the image shows at the reference points, kelvin
    double refBaseline;     // the handle's refBaseline
};

// Drift term D added to the offset: none in the first five minutes of running; after an FFC, a
// share of the reference image's change since the hold began, fading out by 30 s; from 30 s on,
// a term that follows the focal-plane change since the FFC and grows without bound.
double TypeDDrift(const TypeDDriftInput& in);

// The per-frame correction applied to every pixel.
struct TypeDCorrection {
    double reference;    // A, kelvin
    double offset;       // o, kelvin
    double gain;         // g
    bool spreadBelowReference; // telemetry word 165 is 0
};

// Corrected temperature in kelvin, unclamped, for a pixel reading t in kelvin.
double TypeDCorrectPixel(const TypeDCorrection& c, double t);

} // namespace korvan

#endif // KORVAN_SENSOR_TYPE_D_CONVERTER_H
