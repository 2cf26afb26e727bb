// Handles and thermal scenes for the benchmarks: a ready handle of a camera model without a camera, a
// temperature table of a plausible scene, and a raw type B frame carrying it.
#ifndef KORVAN_BENCH_BENCH_SCENE_H
#define KORVAN_BENCH_BENCH_SCENE_H

#include "core/internal.h"
#include "core/telemetry.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace korvan::bench {

// Type B models: 0x2301 is 80 x 60, 0x2304 is 160 x 120 (neither undistorts by default).
constexpr uint16_t kSmallTypeB = 0x2301;
constexpr uint16_t kLargeTypeB = 0x2304;

inline uint16_t TypeBProduct(int64_t width)
{
    return width >= 160 ? kLargeTypeB : kSmallTypeB;
}

// Type A models: 0x2300 is 80 x 60, 0x2302 is 160 x 120.
constexpr uint16_t kSmallTypeA = 0x2300;
constexpr uint16_t kLargeTypeA = 0x2302;

// The cameras of the whole-chain benchmarks; a type A camera runs its warm-up model in the first
// minutes after power-on (every frame of a default KORVANSim recording) and its steady model later.
enum class Camera { TypeB = 0, TypeAWarmUp = 1, TypeASteady = 2 };

inline uint16_t ProductOf(int64_t width, Camera camera)
{
    if (camera == Camera::TypeB)
        return TypeBProduct(width);
    return width >= 160 ? kLargeTypeA : kSmallTypeA;
}

struct HandleRelease {
    void operator()(_KrDev* handle) const { KrLib_Release(handle); }
};
using HandlePtr = std::unique_ptr<_KrDev, HandleRelease>;

// A ready handle with the model of the product ID, at resolution 100.
inline HandlePtr MakeHandle(uint16_t productId)
{
    _KrDev* handle = nullptr;
    if (KrLib_CreateWithoutConnect(&handle) != KR_STATUS_OK)
        return nullptr;
    handle->deviceInfo.vendorId = KORVAN_VENDOR_ID;
    handle->deviceInfo.productId = productId;
    KrLib_Priv_SetFrameSpecByVIDPID(handle);
    handle->ready.store(1);
    handle->tempResolution = 100;
    return HandlePtr(handle);
}

// A room at about 22 C with a warm body and sensor noise, in hundredths of a kelvin.
inline std::vector<uint16_t> Scene(unsigned width, unsigned height)
{
    std::vector<uint16_t> table(size_t{width} * height);
    std::mt19937 random(width * 7919u + height);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const double dx = (x - 0.6 * width) / (0.15 * width);
            const double dy = (y - 0.5 * height) / (0.3 * height);
            const double body = dx * dx + dy * dy < 1.0 ? 1200.0 : 0.0;
            table[size_t{y} * width + x] = static_cast<uint16_t>(29500.0 + 3.0 * x + body + noise(random));
        }
    }
    return table;
}

// A raw frame of the handle's model whose image words are the scene (big-endian) and whose telemetry
// says revision 14 at resolution 100.
inline std::vector<unsigned char> RawTypeBFrame(const _KrDev* handle)
{
    std::vector<unsigned char> frame(handle->frameBytes, 0);
    const std::vector<uint16_t> scene = Scene(handle->width, handle->height);
    for (size_t i = 0; i < scene.size(); ++i) {
        frame[2 * i] = static_cast<unsigned char>(scene[i] >> 8);
        frame[2 * i + 1] = static_cast<unsigned char>(scene[i]);
    }
    unsigned char* telemetry = frame.data() + handle->imageBytes;
    telemetry[telemetry_offset::revision] = 14;
    telemetry[telemetry_offset::resolutionFlag + 1] = 1; // big-endian word 1: 100 units per kelvin
    return frame;
}

// A raw frame of a type A camera: detector counts of the scene (about 7400 to 8300) and the telemetry of
// a camera 10 s after power-on (warm-up) or 100 s after its last FFC (steady).
inline std::vector<unsigned char> RawTypeAFrame(const _KrDev* handle, Camera camera)
{
    std::vector<unsigned char> frame(handle->frameBytes, 0);
    const std::vector<uint16_t> scene = Scene(handle->width, handle->height);
    for (size_t i = 0; i < scene.size(); ++i) {
        const auto count = static_cast<uint16_t>(7400 + (scene[i] - 29000) / 2);
        frame[2 * i] = static_cast<unsigned char>(count >> 8);
        frame[2 * i + 1] = static_cast<unsigned char>(count);
    }
    TelemetryWriter telemetry(frame.data() + handle->imageBytes);
    telemetry.setRevision(handle->telemetryRevision);
    const bool warm = camera == Camera::TypeAWarmUp;
    telemetry.setTime(warm ? 10000 : 200000);
    telemetry.setTimeAtFfc(warm ? 4000 : 100000);
    telemetry.setFpaTemp(30050);
    telemetry.setFpaTempAtFfc(30000);
    telemetry.setHousingTempAtFfc(30120);
    return frame;
}

inline std::vector<unsigned char> RawFrame(const _KrDev* handle, Camera camera)
{
    return camera == Camera::TypeB ? RawTypeBFrame(handle) : RawTypeAFrame(handle, camera);
}

} // namespace korvan::bench

#endif // KORVAN_BENCH_BENCH_SCENE_H
