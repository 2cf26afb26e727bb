// The simulated scene: what a camera looks at, as a temperature per pixel and frame.
#include "scene.h"

#include <cmath>

namespace korvan::sim {
namespace {

constexpr double kBackgroundLow = 290.0;   // K at the top-left corner
constexpr double kBackgroundRise = 10.0;   // K across the diagonal
constexpr double kBlobPeak = 310.0;        // K at the blob's centre
constexpr double kBlobRadius = 0.12;       // of the frame's width
constexpr double kBlobPeriodFrames = 200.0;
constexpr double kHotSpot = 340.0;         // K
constexpr double kColdObject = 275.0;      // K
constexpr double kNoiseSigma = 0.03;       // K
constexpr double kPi = 3.14159265358979323846;

// A well-mixed 32-bit hash (integer finaliser) for noise that depends only on its inputs.
uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

double Unit(uint32_t h)
{
    return (Mix(h) + 0.5) / 4294967296.0;
}

} // namespace

Scene::Scene(uint32_t seed, unsigned width, unsigned height)
    : seed_(seed), width_(width), height_(height), blobPhase_(Unit(seed * 2654435761U) * 2.0 * kPi)
{
}

double Scene::NoiselessTemperature(unsigned x, unsigned y, uint32_t frame) const
{
    const double u = static_cast<double>(x) / width_;
    const double v = static_cast<double>(y) / height_;
    double t = kBackgroundLow + kBackgroundRise * (0.6 * u + 0.4 * v);

    // A warm blob circling the middle of the frame.
    const double angle = blobPhase_ + 2.0 * kPi * frame / kBlobPeriodFrames;
    const double bx = 0.55 + 0.2 * std::cos(angle);
    const double by = 0.5 + 0.25 * std::sin(angle);
    const double aspect = static_cast<double>(height_) / width_;
    const double dx = u - bx;
    const double dy = (v - by) * aspect;
    const double r2 = (dx * dx + dy * dy) / (kBlobRadius * kBlobRadius);
    t += (kBlobPeak - t) * std::exp(-r2);

    // A small hot spot (top right) and a cold object (bottom right), fixed in place.
    if (u >= 0.80 && u < 0.85 && v >= 0.15 && v < 0.22)
        t = kHotSpot;
    if (u >= 0.70 && u < 0.90 && v >= 0.75 && v < 0.90)
        t = kColdObject;
    return t;
}

double Scene::Noise(unsigned x, unsigned y, uint32_t frame) const
{
    const uint32_t key = seed_ * 0x9E3779B1U ^ Mix(frame * 0x85EBCA77U ^ Mix(y * width_ + x + 1));
    // Box-Muller from two hashed uniforms.
    const double a = Unit(key);
    const double b = Unit(key ^ 0x68E31DA4U);
    return kNoiseSigma * std::sqrt(-2.0 * std::log(a)) * std::cos(2.0 * kPi * b);
}

double Scene::Temperature(unsigned x, unsigned y, uint32_t frame) const
{
    return NoiselessTemperature(x, y, frame) + Noise(x, y, frame);
}

} // namespace korvan::sim
