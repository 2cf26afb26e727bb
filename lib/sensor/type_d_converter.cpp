// Type D converter: temperature words shifted by what a reference strip shows against its sensor.
#include "sensor/type_d_converter.h"

#include "core/internal.h"
#include "core/table_orientation.h"
#include "core/telemetry.h"
#include "sensor/temperature_word.h"
#include "sensor/warm_up.h"

namespace korvan {

namespace {

constexpr int kReferencePoints = 3;

// Window length of the six reference averages, as the model table sets them up.
constexpr int kReferenceAvgWindow = 10;

// Frames within 9 s of an FFC that happened after the first 9 s of running hold the reference.
constexpr uint32_t kHoldSinceFfcMs = 8999;
constexpr uint32_t kHoldAfterStartMs = 9000;

// The gain of a frame while the detector warms up after an early FFC (see WarmingUp).
constexpr double kWarmUpGain = 0.9903583480636349;

// The image reads the reference strip slightly high, and the housing warms it.
constexpr double kStripGain = 0.9859569;
constexpr double kStripHousingCoefficient = 0.00162;

// Enters, keeps or leaves the hold around an FFC. Entering fixes the baseline of the reference
// image and empties its averages, so that they refill from readings taken after the FFC.
void UpdateHold(_KrDev* handle, uint32_t timeMs, uint32_t sinceFfcMs)
{
    const bool inWindow = sinceFfcMs <= kHoldSinceFfcMs && timeMs > kHoldAfterStartMs;
    if (!inWindow) {
        handle->refHold = 0;
        return;
    }
    if (handle->refHold != 0)
        return;
    handle->refHold = 1;
    double sum = 0.0;
    for (MovingAvg& avg : handle->refPixelAvg)
        sum += avg.Get();
    handle->refBaseline = sum / 3.0;
    for (MovingAvg& avg : handle->refPixelAvg)
        avg.Init(kReferenceAvgWindow); // a fresh, empty window
}

// Mean of the five-pixel cross around a reference point, in kelvin.
double ReadCross(const _KrDev* handle, const unsigned char* raw, KrRefPoint point, double resolution)
{
    const uint32_t width = handle->width;
    auto pixel = [&](uint32_t x, uint32_t y) { return ReadBigEndian16(raw + 2 * (y * width + x)); };
    const uint32_t x = point.x;
    const uint32_t y = point.y;
    const uint32_t sum = pixel(x, y) + pixel(x - 1, y) + pixel(x + 1, y) + pixel(x, y - 1) + pixel(x, y + 1);
    return sum / 5.0 / resolution;
}

struct ReferenceReading {
    double sensor; // A
    double image;  // B
};

// Reference temperature and image reading, averaged over the three points. While holding, the
// sensor averages stand still and the image is taken as it is, unaveraged.
ReferenceReading ReadReferences(_KrDev* handle, const unsigned char* raw, const Telemetry& telemetry,
                                double resolution)
{
    const bool holding = handle->refHold != 0;
    double sensorSum = 0.0;
    double imageSum = 0.0;
    for (int i = 0; i < kReferencePoints; ++i) {
        const double cross = ReadCross(handle, raw, handle->refPoints[i], resolution);
        if (holding) {
            sensorSum += handle->refSensorAvg[i].Get();
            imageSum += cross;
            continue;
        }
        handle->refSensorAvg[i].Put(ReferenceSensorTemperature(telemetry.referenceSensorWord(handle->width, i)));
        handle->refPixelAvg[i].Put(cross);
        sensorSum += handle->refSensorAvg[i].Get();
        imageSum += handle->refPixelAvg[i].Get();
    }
    return {sensorSum / 3.0, imageSum / 3.0};
}

} // namespace

double ReferenceSensorTemperature(uint16_t word)
{
    // The word is a 12-bit fraction of the sensor's range, scaled to the input of the fitted curve.
    constexpr double kWordScale = 0.000244140625, kRangeScale = 2.0 * 1000.0, kRangeBase = 500.0;
    constexpr double kHalf = 0.5, kBias = 0.0009;
    // Cubic fit of the sensor's response, in degrees Celsius.
    constexpr double kCubic3 = -1.809628e-09, kCubic2 = -3.325395e-06, kCubic1 = -0.1814103, kCubic0 = 205.5894;
    constexpr double kCelsiusZero = 273.15;

    const double m = ((word * kWordScale) * kRangeScale + kRangeBase) * kHalf - kBias;
    return kCubic3 * (m * m * m) + kCubic2 * (m * m) + kCubic1 * m + kCubic0 + kCelsiusZero;
}

double TypeDDrift(const TypeDDriftInput& in)
{
    constexpr uint32_t kSettleMs = 300000;
    constexpr uint32_t kImageDriftEndMs = 29999;
    constexpr double kFpaDriftStartMs = 30000.0, kFpaDriftSpanMs = 270000.0, kFpaDriftWeight = 0.25;
    constexpr double kImageDriftWeight = 0.3;
    constexpr uint32_t kFadeStartMs = 9000;
    constexpr double kFadeLengthMs = 21000.0;

    if (in.timeMs <= kSettleMs)
        return 0.0;
    if (in.sinceFfcMs > kImageDriftEndMs)
        return (in.sinceFfcMs - kFpaDriftStartMs) / kFpaDriftSpanMs * (in.fpaTemp - in.fpaTempAtFfc) * kFpaDriftWeight;
    if (in.refBaseline == 0.0)
        return 0.0; // no hold yet: nothing to compare with
    double drift = kImageDriftWeight * (in.referenceImage - in.refBaseline);
    if (in.sinceFfcMs >= kFadeStartMs)
        drift *= (static_cast<double>(kFadeStartMs) - in.sinceFfcMs) / kFadeLengthMs + 1.0;
    return drift;
}

double TypeDCorrectPixel(const TypeDCorrection& c, double t)
{
    // Readings below the reference are spread by a quarter more.
    constexpr double kSpread = 1.25;
    // Above 320 K the offset fades out, and is gone from 370 K on.
    constexpr double kFadeStart = 320.0, kFadeEnd = 370.0, kFadeSpan = 50.0;

    const double v = (t + c.offset) * c.gain;
    if (v < c.reference && c.spreadBelowReference)
        return (v - c.reference) * kSpread + c.reference;
    if (t > kFadeStart) {
        if (t < kFadeEnd)
            return (t + (kFadeEnd - t) * c.offset / kFadeSpan) * c.gain;
        return t * c.gain;
    }
    return v;
}

} // namespace korvan

extern "C" unsigned int KrLib_Priv_Decode_TEMPERATURE_16_D(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                           unsigned int outSize)
{
    using namespace korvan;
    if (handle->imageBytes > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    const Telemetry telemetry(raw + handle->imageBytes);
    const uint32_t timeMs = telemetry.time();
    const uint32_t ffcTimeMs = telemetry.timeAtFfc();
    const uint32_t sinceFfcMs = timeMs - ffcTimeMs;
    const double fpaTemp = telemetry.fpaTemp() / 100.0;
    const double fpaTempAtFfc = telemetry.fpaTempAtFfc() / 100.0;
    const double housingTemp = telemetry.housingTemp() / 100.0;
    const bool warm = korvan::WarmingUp(ffcTimeMs, fpaTempAtFfc);
    const double resolution = handle->tempResolution;

    UpdateHold(handle, timeMs, sinceFfcMs);
    const ReferenceReading ref = ReadReferences(handle, raw, telemetry, resolution);
    const double drift =
        TypeDDrift({timeMs, sinceFfcMs, fpaTemp, fpaTempAtFfc, ref.image, handle->refBaseline});

    TypeDCorrection correction;
    correction.reference = ref.sensor;
    correction.offset = ref.sensor - (ref.image / kStripGain - kStripHousingCoefficient * housingTemp) + drift;
    correction.gain = warm ? kWarmUpGain : 1.0;
    correction.spreadBelowReference = telemetry.word165() == 0;

    ForEachOriented(handle->pixelCount, handle->decodeSnapshot.upsideDown, [&](unsigned i, unsigned position) {
        const double t = ReadBigEndian16(raw + 2 * i) / resolution;
        const double v = TypeDCorrectPixel(correction, t);
        StoreLittleEndian16(out + 2 * position, SaturateTemperatureWord(v * resolution));
    });
    return KR_STATUS_OK;
}
