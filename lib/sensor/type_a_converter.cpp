// Type A converter: raw detector counts to temperature words through a per-frame calibration.
#include "sensor/type_a_converter.h"

#include "core/cpu_features.h"
#include "core/internal.h"
#include "core/table_orientation.h"
#include "sensor/temperature_word.h"
#include "sensor/warm_up.h"
#include "sensor/window_correction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvan {

namespace {

// The table is always written in hundredths of a kelvin.
constexpr double kResolution = 100.0;

// Output gain and offset of the revision-10 camera (160 x 120).
constexpr uint8_t kGainRevision = 10;
constexpr double kRevision10Gain = 0.88428;
constexpr double kRevision10Offset = 36.96;

// Warm-up model: calibration count p1 as a quadratic in the focal-plane temperature, slope p2,
// and a drift p3 that fades out 30 s, 60 s and 300 s after start.
void MakeWarmUpModel(double tFpa, double tFfc, uint32_t timeMs, TypeAModel* m)
{
    constexpr double kDriftA = -0.00045, kDriftB = 0.252, kDriftC = -34.28;
    constexpr double kSlopeScale = 0.011, kSlopeBase = 0.3, kSlopePivot = 325.0;
    constexpr double kWidthScale = 1.5, kWidthBase = -630.0;
    constexpr double kFfcCountScale = 42.0, kFfcCountPivot = 274.0, kCountBase = 6200.0;
    constexpr double kGainA = -5.216779e-06, kGainB = 0.003545329, kGainC = -0.5625453;
    constexpr double kFade1Ms = 30000.0, kFade2Ms = 60000.0, kFade3Ms = 300000.0;
    constexpr double kFade23Weight = 3.0;

    const double t = timeMs; // ramps are formed in double: TIME is unsigned
    const double k1 = std::max(0.0, kDriftA * (tFfc * tFfc) + kDriftB * tFfc + kDriftC);
    const double s = kSlopeScale * std::sqrt(kSlopePivot - tFfc) + kSlopeBase;
    const double w = (kWidthScale * (tFfc - kSlopePivot) + kWidthBase) * s;
    const double r1 = t < kFade1Ms ? (kFade1Ms - t) / -kFade1Ms : 0.0;
    const double r2 = t < kFade2Ms ? (kFade2Ms - t) / -kFade2Ms * kFade23Weight : 0.0;
    const double r3 = t < kFade3Ms ? (kFade3Ms - t) / -kFade3Ms * kFade23Weight : 0.0;

    m->p0 = tFfc;
    m->p1 = s * (tFpa * tFpa) + w * tFpa + w * w / (4.0 * s) + kFfcCountScale * (tFfc - kFfcCountPivot) + kCountBase;
    m->p2 = kGainA * (tFpa * tFpa) + kGainB * tFpa + kGainC;
    m->p3 = (r1 + r2 + r3) * k1;
}

// Steady model: reference temperature p0 and a count offset p1 that decays over the 65 s after an FFC.
void MakeSteadyModel(double tFpa, double tFfc, double tHousingFfc, uint32_t dt, uint8_t revision, TypeAModel* m)
{
    constexpr double kRevision10FfcScale = 0.999378;
    constexpr double kFpaWeight = 0.8, kHousingWeight = 0.2;
    constexpr double kFpaDriftDivisor = 3.0;
    constexpr uint32_t kEarlyEndMs = 17999, kLateStartMs = 18000, kLateEndMs = 65000;
    constexpr double kEarly2 = -1.830881e-07, kEarly1 = 0.006914365, kEarly0 = -19.01978;
    constexpr double kLate4 = -1.628652e-18, kLate3 = 4.428822e-13, kLate2 = -3.778912e-08;
    constexpr double kLate1 = 0.0008034826, kLate0 = 40.49744;
    constexpr double kCountBias = 25.62;

    const double tBase = revision == kGainRevision ? kRevision10FfcScale * tFfc
                                                   : kFpaWeight * tFfc + kHousingWeight * tHousingFfc;
    // dt squared fits 32 bits wherever it is used; the higher powers would not, so they are doubles.
    const double dt1 = dt;
    const double dt2 = static_cast<uint32_t>(dt * dt);
    double a1 = 0.0;
    double a2 = 0.0;
    if (dt <= kEarlyEndMs)
        a1 = -(kEarly2 * dt2 + kEarly1 * dt1 + kEarly0 - kCountBias);
    if (dt >= kLateStartMs && dt <= kLateEndMs)
        a2 = -(kLate4 * (dt1 * dt1 * dt1 * dt1) + kLate3 * (dt1 * dt1 * dt1) + kLate2 * dt2 + kLate1 * dt1 + kLate0 -
               kCountBias);

    m->p0 = (tFpa - tFfc) / kFpaDriftDivisor + tBase;
    m->p1 = a1 + a2;
    m->p2 = 0.0;
    m->p3 = 0.0;
}

// The warm-up slope flattens far from the calibration count, never below 0.6 of it.
constexpr double kFlatten = 2.4425e-11;
constexpr double kMinSlopeFactor = 0.6;

double WarmUpTemperature(const TypeAModel& m, double count)
{
    const double d = count - m.p1;
    double g = 1.0 - kFlatten * std::pow(std::fabs(d), 3.0);
    if (g < kMinSlopeFactor)
        g = kMinSlopeFactor;
    return (d * m.p2 * g + m.p0 + m.p3) * m.p4 + m.p5;
}

// Inverts the detector's quadratic response of counts to temperature; two fitted branches meet at
// the split count. Counts below the low branch's vertex all map to one floor temperature.
struct ResponseBranch {
    double a;
    double twoA;
    double b;
    double bSquared;
    double e;
};
constexpr double kBranchSplit = 7327.0;
constexpr ResponseBranch kLowBranch{0.3759742, 0.7519484, -83.69756, 7005.281549953599, 16221.82};
constexpr ResponseBranch kHighBranch{0.2773114, 0.5546228, -56.15512, 3153.3975022143995, 12381.07};

double SteadyTemperature(const TypeAModel& m, double count)
{
    constexpr double kScaleSlope = 0.002635, kScaleBase = 0.1909443;
    constexpr double kTrim = 0.9915;

    const double u = count + m.p1;
    const ResponseBranch& c = u < kBranchSplit ? kLowBranch : kHighBranch; // not a number: high branch
    const double q = std::max(0.0, (u - c.e) * c.twoA + c.bSquared);
    const double s = std::sqrt(q);
    const double k = kScaleSlope * m.p0 + kScaleBase;
    return ((s - c.b) * k / c.a * kTrim) * m.p4 + m.p5;
}

// The word of one count, as every path stores it.
template <typename Formula>
inline uint16_t CountWord(const TypeAModel& model, Formula formula, uint16_t count)
{
    return SaturateTemperatureWord(formula(model, count) * kResolution);
}

// The warm-up word of one count without pow. |d|^3 formed by two products lies within a few units in the
// last place of pow's, which moves the unrounded word by less than a 2^-40 share of its scale (the sum
// of its terms' magnitudes). Only where the unrounded word lies that close to a whole number, or the
// slope factor that close to its floor, can the two differ: there pow decides. So every word is the
// formula's, at a fraction of its cost.
uint16_t WarmUpWord(const TypeAModel& m, uint16_t count)
{
    constexpr double kShare = 0x1p-40;
    const double d = count - m.p1;
    const double a = std::fabs(d);
    const double flatten = 1.0 - kFlatten * (a * a * a);
    const double g = std::max(flatten, kMinSlopeFactor);
    const double slope = d * m.p2;
    const double units = ((slope * g + m.p0 + m.p3) * m.p4 + m.p5) * kResolution;
    const double margin =
        ((std::fabs(slope) + std::fabs(m.p0) + std::fabs(m.p3)) * std::fabs(m.p4) + std::fabs(m.p5)) * kResolution *
        kShare;
    if (!std::isfinite(units) || !std::isfinite(margin) || std::fabs(flatten - kMinSlopeFactor) <= kShare)
        return CountWord(m, WarmUpTemperature, count);
    if (units < -margin)
        return 0;
    if (units > 65535.0 + margin)
        return 65535;
    const auto nearest = static_cast<double>(static_cast<int64_t>(units + 0.5)); // no libm call
    if (std::fabs(units - nearest) <= margin)
        return CountWord(m, WarmUpTemperature, count);
    return SaturateTemperatureWord(units);
}

// The steady word of one count: the formula as it stands (a square root, no power).
uint16_t SteadyWord(const TypeAModel& m, uint16_t count)
{
    return CountWord(m, SteadyTemperature, count);
}

// The reference path: the formula for every pixel.
template <typename Formula>
void ConvertEachPixel(const _KrDev* handle, const unsigned char* raw, unsigned char* table, const TypeAModel& model,
                      Formula formula)
{
    ForEachOriented(handle->pixelCount, handle->decodeSnapshot.upsideDown, [&](unsigned i, unsigned position) {
        StoreLittleEndian16(table + 2 * position, CountWord(model, formula, ReadBigEndian16(raw + 2 * i)));
    });
}

// A frame's counts span a narrow band (a scene of a few tens of kelvin covers a few thousand counts at
// most), so the formula runs once per count of the band into a lookup of words, and each pixel is one
// load. The words are those the formula gives, so the table is the same as the reference path's.
constexpr uint32_t kMaxLookupCounts = 4096;

template <typename WordOf>
bool ConvertThroughLookup(const _KrDev* handle, const unsigned char* raw, unsigned char* table,
                          const TypeAModel& model, WordOf wordOf)
{
    const UnalignedWord* counts = Words(raw);
    const size_t pixels = handle->pixelCount;
    uint16_t low = 0xFFFF;
    uint16_t high = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t count = SwapBytes(counts[i]);
        low = std::min(low, count);
        high = std::max(high, count);
    }
    const uint32_t span = pixels == 0 ? 0 : uint32_t{high} - low + 1;
    if (span == 0 || span > kMaxLookupCounts || span > pixels)
        return false;
    uint16_t words[kMaxLookupCounts];
    for (uint32_t k = 0; k < span; ++k)
        words[k] = wordOf(model, static_cast<uint16_t>(low + k));
    UnalignedWord* out = Words(table);
    ForEachOriented(pixels, handle->decodeSnapshot.upsideDown,
                    [&](size_t i, size_t position) { out[position] = words[SwapBytes(counts[i]) - low]; });
    return true;
}

template <typename Formula, typename WordOf>
void ConvertImage(const _KrDev* handle, const unsigned char* raw, unsigned char* table, const TypeAModel& model,
                  Formula formula, WordOf wordOf, TypeAPath path)
{
    if (path == TypeAPath::Lookup && ConvertThroughLookup(handle, raw, table, model, wordOf))
        return;
    ConvertEachPixel(handle, raw, table, model, formula);
}

// The calibration and the per-pixel map, into `table` in its final orientation.
unsigned int ConvertCounts(const _KrDev* handle, const unsigned char* raw, unsigned char* table, TypeAPath path)
{
    TypeAModel model;
    if (!MakeTypeAModel(Telemetry(raw + handle->imageBytes), handle->telemetryRevision, &model))
        return KR_STATUS_INVALID_STATE;
    if (model.warm)
        ConvertImage(handle, raw, table, model, WarmUpTemperature,
                     [](const TypeAModel& m, uint16_t count) { return WarmUpWord(m, count); }, path);
    else
        ConvertImage(handle, raw, table, model, SteadyTemperature,
                     [](const TypeAModel& m, uint16_t count) { return SteadyWord(m, count); }, path);
    return KR_STATUS_OK;
}

} // namespace

bool MakeTypeAModel(const Telemetry& telemetry, uint8_t telemetryRevision, TypeAModel* model)
{
    const uint32_t ffcTime = telemetry.timeAtFfc();
    const double tFfc = telemetry.fpaTempAtFfc() / 100.0;
    if (ffcTime == 0)
        return false;

    TypeAModel m;
    m.warm = WarmingUp(ffcTime, tFfc);
    if (telemetryRevision == kGainRevision) {
        m.p4 = kRevision10Gain;
        m.p5 = kRevision10Offset;
    }
    const double tFpa = telemetry.fpaTemp() / 100.0;
    if (m.warm)
        MakeWarmUpModel(tFpa, tFfc, telemetry.time(), &m);
    else
        MakeSteadyModel(tFpa, tFfc, telemetry.housingTempAtFfc() / 100.0, telemetry.time() - ffcTime,
                        telemetryRevision, &m);
    *model = m;
    return true;
}

double TypeATemperature(const TypeAModel& model, double count)
{
    return model.warm ? WarmUpTemperature(model, count) : SteadyTemperature(model, count);
}

uint16_t TypeAWord(const TypeAModel& model, uint16_t count)
{
    return model.warm ? WarmUpWord(model, count) : SteadyWord(model, count);
}

} // namespace korvan

namespace korvan {

unsigned int ConvertTypeAWith(TypeAPath path, _KrDev* handle, unsigned char* raw, unsigned char* out,
                              unsigned int outSize)
{
    // The table has two bytes per pixel: compare bytes with bytes.
    if (handle->imageBytes > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    if (handle->reflectCorrGenerating != 0 || handle->decodeSnapshot.windowCorrection != korvan::kWindowTypeLwx27)
        return korvan::ConvertCounts(handle, raw, out, path);

    if (!handle->tempBuf2) {
        handle->tempBuf2 = korvan::AllocateArray<uint16_t>(handle->imageBytes / sizeof(uint16_t));
        if (!handle->tempBuf2)
            return KR_STATUS_NO_MEMORY;
    }
    auto* uncorrected = reinterpret_cast<unsigned char*>(handle->tempBuf2.get());
    unsigned int status = korvan::ConvertCounts(handle, raw, uncorrected, path);
    if (status != KR_STATUS_OK)
        return status;
    double fpaAverage = 0.0;
    status = korvan::AverageWindowFpaTemp(handle, korvan::Telemetry(raw + handle->imageBytes).fpaTemp(), &fpaAverage);
    if (status != KR_STATUS_OK)
        return status;
    // Type A fits the window against the focal-plane average less this much (type B instead
    // takes it off the corrected result). The table is already oriented; positions are kept.
    constexpr double kFpaAboveWindow = 14.0;
    const korvan::WindowCorrection correction(fpaAverage - kFpaAboveWindow);
    korvan::WindowCorrectTable(correction, uncorrected, out, handle->pixelCount, 0.0, korvan::kResolution);
    return KR_STATUS_OK;
}

} // namespace korvan

extern "C" unsigned int KrLib_Priv_Decode_TEMPERATURE_16_A(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                           unsigned int outSize)
{
    const bool reference = korvan::WidestInstructionSet() == korvan::InstructionSet::Portable;
    return korvan::ConvertTypeAWith(reference ? korvan::TypeAPath::EachPixel : korvan::TypeAPath::Lookup, handle,
                                    raw, out, outSize);
}
