// Circumference correction of the raw counts of a frame.
#include "decode/circumference_correction.h"

#include "core/table_orientation.h"
#include "core/telemetry.h"

#include <cstdlib>
#include <cstring>

namespace korvan {

namespace {

constexpr double kWeightPerSquaredPixel = 0.005;
constexpr double kMaxFactor = 5.0;
constexpr double kFullStrengthKelvin = 270.0;
constexpr double kEarlyFfcUpperKelvin = 500.0;
constexpr double kUpperKelvin = 315.0;
constexpr uint32_t kEarlyFfcLastMs = 59999;

// Allocates the output frame and the per-pixel weight table on first use. The weights are filled
// row by row, so index y * width + x lines up with pixel order. On allocation failure the ready
// flag stays 0, so the next call retries.
unsigned int PrepareBuffers(_KrDev* handle)
{
    if (!handle->correctedFrame) {
        handle->correctedFrame = korvan::AllocateArray<uint8_t>(handle->frameBytes);
        if (!handle->correctedFrame)
            return KR_STATUS_NO_MEMORY;
    }
    if (!handle->circumferenceTableReady) {
        if (!handle->circumferenceTable) {
            handle->circumferenceTable = korvan::AllocateArray<double>(handle->pixelCount);
            if (!handle->circumferenceTable)
                return KR_STATUS_NO_MEMORY;
        }
        double* weight = handle->circumferenceTable.get();
        for (uint32_t y = 0; y < handle->height; ++y)
            for (uint32_t x = 0; x < handle->width; ++x)
                *weight++ = CircumferenceWeight(x, y, handle->width, handle->height);
        handle->circumferenceTableReady = 1;
    }
    return KR_STATUS_OK;
}

} // namespace

double CircumferenceWeight(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // width / 2 rounds down. Example: width 160, height 120, pixel (0, 0) gives dx -80 and dy -60,
    // so 10000 x 0.005 = weight 50.
    const int64_t dx = int64_t{x} - width / 2;
    const int64_t dy = int64_t{y} - height / 2;
    return static_cast<double>(dx * dx + dy * dy) * kWeightPerSquaredPixel;
}

double CircumferenceFactor(uint16_t fpaTemp, uint32_t timeAtFfc)
{
    // fpaTemp is in hundredths of a kelvin.
    const double fpaKelvin = fpaTemp / 100.0;
    const double upper = timeAtFfc <= kEarlyFfcLastMs ? kEarlyFfcUpperKelvin : kUpperKelvin;
    if (fpaKelvin < kFullStrengthKelvin)
        return kMaxFactor;
    if (fpaKelvin > upper)
        return 0.0;
    // Example: fpaTemp 29250 is 292.5 K, and with the 315 K limit (1 - 22.5 / 45) x 5 = 2.5.
    return (1.0 - (fpaKelvin - kFullStrengthKelvin) / (upper - kFullStrengthKelvin)) * kMaxFactor;
}

unsigned int CorrectCircumference(_KrDev* handle, const unsigned char* raw)
{
    const unsigned int status = PrepareBuffers(handle);
    if (status != KR_STATUS_OK)
        return status;
    const uint32_t imageBytes = handle->imageBytes;
    // The telemetry lines start right after the image bytes, so the factor comes from this frame's
    // own focal-plane temperature and FFC time.
    const Telemetry telemetry(raw + imageBytes);
    const double factor = CircumferenceFactor(telemetry.fpaTemp(), telemetry.timeAtFfc());
    const double* __restrict weight = handle->circumferenceTable.get();
    const UnalignedWord* __restrict counts = Words(raw);
    UnalignedWord* __restrict corrected = Words(handle->correctedFrame.get());
    const size_t pixelCount = handle->pixelCount;
    // Counts and weights are non-negative and bounded, so the sum always fits 32 bits; the low 16
    // bits are kept.
    for (size_t i = 0; i < pixelCount; ++i) {
        // Each count is swapped to native order before the weight is added and swapped back when
        // stored; the fraction is truncated.
        const int32_t v = static_cast<int32_t>(SwapBytes(counts[i]) + weight[i] * factor);
        corrected[i] = SwapBytes(static_cast<uint16_t>(v));
    }
    // Everything after the image is copied unchanged, so the telemetry stays readable from
    // correctedFrame.
    std::memcpy(handle->correctedFrame.get() + imageBytes, raw + imageBytes, handle->frameBytes - imageBytes);
    return KR_STATUS_OK;
}

} // namespace korvan
