// Protective-window correction of scene temperatures, shared by the type A and type B converters.
#ifndef KORVAN_SENSOR_WINDOW_CORRECTION_H
#define KORVAN_SENSOR_WINDOW_CORRECTION_H

#include "core/internal.h"

#include <cstdint>

namespace korvan {

// The one window type with a known correction (LWX-27); any other windowCorrection value means none.
constexpr uint32_t kWindowTypeLwx27 = 1;
// Frames over which the focal-plane temperature is averaged for the correction.
constexpr int kWindowFpaAvgFrames = 16;

// Corrected scene temperature in kelvin for an uncorrected temperature T (K) seen through the
// window and the averaged focal-plane temperature F (K).
double WindowCorrectTemp(double T, double F);

// WindowCorrectTemp with its per-frame part done once: the coefficients of both polynomials in F.
// Apply(T) equals WindowCorrectTemp(T, F) bit for bit.
class WindowCorrection {
public:
    explicit WindowCorrection(double F);

    double Apply(double T) const
    {
        // Below 331 K the quadratic (lo) fits, from 341 K the line (hi); in between they blend.
        const double hi = hiSlope_ * T + hiIntercept_;
        const double lo = loQuadratic_ * (T * T) + loLinear_ * T + loConstant_;
        const double w = (T - 341.0 + 10.0) / 10.0;
        const double blend = hi * w + (1.0 - w) * lo;
        const double upper = T < 341.0 ? blend : hi; // a NaN takes hi
        return T < 331.0 ? lo : upper;
    }

    // The table word of a corrected temperature: ((corrected + offset) * resolution) truncated toward
    // zero, clamped to 0..65535 rather than wrapped (a NaN gives 0).
    uint16_t Word(double T, double offset, double resolution) const
    {
        double v = (Apply(T) + offset) * resolution;
        v = v > 0.0 ? v : 0.0;
        v = v < 65535.0 ? v : 65535.0;
        return static_cast<uint16_t>(static_cast<int32_t>(v));
    }

private:
    double hiSlope_;
    double hiIntercept_;
    double loQuadratic_;
    double loLinear_;
    double loConstant_;
};

// Puts this frame's FPAT (hundredths of a kelvin) into the handle's window-correction average,
// creating the average on first use, and returns the averaged focal-plane temperature in kelvin
// through `averaged`. Status 0, or 2 when the average cannot be created. Runs under decodeLock.
unsigned int AverageWindowFpaTemp(_KrDev* handle, uint16_t fpaTemp, double* averaged);

// Corrects `count` little-endian table words, keeping their positions: a word w becomes
// Word(w / resolution, offset, resolution). `in` and `out` may be the same buffer.
void WindowCorrectTable(const WindowCorrection& correction, const unsigned char* in, unsigned char* out,
                        unsigned count, double offset, double resolution);

} // namespace korvan

#endif // KORVAN_SENSOR_WINDOW_CORRECTION_H
