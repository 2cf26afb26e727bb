// The radiometric step. The band radiance of every word is computed once per band and resolution,
// and the apparent-to-object word map once per parameter change; a frame then costs one lookup a
// pixel. Inverting the radiance of a word range is a walk up a monotone table.
#include "decode/radiometry.h"

#include "decode/band_radiance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvan {
namespace {

constexpr uint16_t kTopWord = 65535;

// The temperature (kelvin) whose band radiance is `signal`, from the word table by linear
// interpolation between neighbouring words; above the table's range, by bisection on the radiance
// itself. *hint is the word to start looking from (signals asked in rising order walk up from it).
double KelvinOfSignal(const KrRadiometricTables& tables, double signal, uint32_t* hint)
{
    const double* radiance = tables.bandRadiance.get();
    const double resolution = tables.bandResolution;
    if (signal > radiance[kTopWord]) {
        double low = kTopWord / resolution, high = 2 * low;
        while (BandRadiance(high, tables.bandLowMicrons, tables.bandHighMicrons) < signal)
            high *= 2;
        for (int i = 0; i < 60; ++i) {
            const double middle = (low + high) / 2;
            (BandRadiance(middle, tables.bandLowMicrons, tables.bandHighMicrons) < signal ? low : high) = middle;
        }
        return (low + high) / 2;
    }
    uint32_t word = *hint;
    if (radiance[word] > signal)
        word = static_cast<uint32_t>(std::upper_bound(radiance, radiance + kWordCount, signal) - radiance - 1);
    while (word < kTopWord && radiance[word + 1] <= signal)
        ++word;
    *hint = word;
    if (word == kTopWord)
        return kTopWord / resolution;
    const double step = radiance[word + 1] - radiance[word];
    const double fraction = step > 0 ? (signal - radiance[word]) / step : 0;
    return (word + fraction) / resolution;
}

// The object's band radiance for an apparent one (the model solved for S(T_obj)).
double ObjectSignal(const KrRadiometry& s, double apparent, double reflected, double atmosphere)
{
    const double throughWindow = (apparent - (1 - s.transmission) * atmosphere) / s.transmission;
    return (throughWindow - (1 - s.emissivity) * reflected) / s.emissivity;
}

void BuildBandRadiance(KrRadiometricTables* tables, const KrRadiometry& s, int32_t resolution)
{
    if (tables->bandResolution == resolution && tables->bandLowMicrons == s.bandLowMicrons &&
        tables->bandHighMicrons == s.bandHighMicrons)
        return;
    for (uint32_t word = 0; word < kWordCount; ++word)
        tables->bandRadiance[word] = BandRadiance(static_cast<double>(word) / resolution, s.bandLowMicrons,
                                                  s.bandHighMicrons);
    tables->bandLowMicrons = s.bandLowMicrons;
    tables->bandHighMicrons = s.bandHighMicrons;
    tables->bandResolution = resolution;
}

uint16_t CalibratedWord(const KrRadiometry& s, double kelvin, int32_t resolution)
{
    const double word = std::round((s.calibrationGain * kelvin + s.calibrationOffset) * resolution);
    return static_cast<uint16_t>(std::clamp(word, 0.0, static_cast<double>(kTopWord)));
}

} // namespace

bool RadiometryIsIdentity(const KrRadiometry& s)
{
    return s.emissivity == 1.0 && s.transmission == 1.0 && s.calibrationGain == 1.0 && s.calibrationOffset == 0.0;
}

unsigned int AllocateRadiometricTables(KrRadiometricTables* tables)
{
    if (!tables->bandRadiance)
        tables->bandRadiance = korvan::AllocateArray<double>(kWordCount);
    if (!tables->objectWords)
        tables->objectWords = korvan::AllocateArray<uint16_t>(kWordCount);
    return tables->bandRadiance.get() && tables->objectWords ? KR_STATUS_OK : KR_STATUS_NO_MEMORY;
}

void BuildRadiometricTables(KrRadiometricTables* tables, const KrRadiometry& s, int32_t resolution)
{
    if (tables->builtResolution == resolution && tables->builtFor == s)
        return;
    BuildBandRadiance(tables, s, resolution);
    const double reflected = BandRadiance(s.reflectedKelvin, s.bandLowMicrons, s.bandHighMicrons);
    const double atmosphere = BandRadiance(s.atmosphereKelvin, s.bandLowMicrons, s.bandHighMicrons);
    // The object signal rises with the apparent word, so the clamped words come first and the
    // inversion walks up the radiance table once.
    // An object hotter than the table's top saturates unless a calibration brings it back down.
    const double topKelvin = static_cast<double>(kTopWord) / resolution;
    const bool aboveTopSaturates = CalibratedWord(s, topKelvin, resolution) == kTopWord;
    uint32_t hint = 0;
    tables->clampBelow = 0;
    for (uint32_t word = 0; word < kWordCount; ++word) {
        const double apparent = tables->bandRadiance[word];
        const double signal = ObjectSignal(s, apparent, reflected, atmosphere);
        double kelvin;
        if (signal > 0) {
            if (signal > tables->bandRadiance[kTopWord] && aboveTopSaturates) {
                tables->objectWords[word] = kTopWord;
                continue;
            }
            kelvin = KelvinOfSignal(*tables, signal, &hint);
        } else if (signal == 0 && apparent == 0) {
            // Words so cold that their radiance is below what a double holds, in surroundings as cold.
            kelvin = static_cast<double>(word) / resolution;
        } else {
            tables->objectWords[word] = 0;
            tables->clampBelow = word + 1;
            continue;
        }
        tables->objectWords[word] = CalibratedWord(s, kelvin, resolution);
    }
    tables->builtFor = s;
    tables->builtResolution = resolution;
}

double ObjectKelvin(KrRadiometricTables* tables, const KrRadiometry& s, int32_t resolution, double apparentKelvin)
{
    BuildRadiometricTables(tables, s, resolution);
    const double apparent = BandRadiance(apparentKelvin, s.bandLowMicrons, s.bandHighMicrons);
    const double signal = ObjectSignal(s, apparent, BandRadiance(s.reflectedKelvin, s.bandLowMicrons, s.bandHighMicrons),
                                       BandRadiance(s.atmosphereKelvin, s.bandLowMicrons, s.bandHighMicrons));
    if (!(signal > 0))
        return std::numeric_limits<double>::quiet_NaN();
    uint32_t hint = 0;
    return s.calibrationGain * KelvinOfSignal(*tables, signal, &hint) + s.calibrationOffset;
}

void RadiometricStep(_KrDev* handle, uint16_t* table)
{
    handle->radiometricClamped = 0;
    const KrRadiometry settings = handle->radiometry;
    if (handle->colorizeByRaw || RadiometryIsIdentity(settings) || handle->tempResolution <= 0)
        return;
    KrRadiometricTables* tables = &handle->radiometricTables;
    if (AllocateRadiometricTables(tables) != KR_STATUS_OK)
        return; // the setters allocated them; only a failed allocation there leads here
    BuildRadiometricTables(tables, settings, handle->tempResolution);
    const uint16_t* objectWords = tables->objectWords.get();
    const uint32_t clampBelow = tables->clampBelow;
    uint32_t clamped = 0;
    for (uint32_t i = 0; i < handle->pixelCount; ++i) {
        const uint16_t word = table[i];
        clamped += word < clampBelow;
        table[i] = objectWords[word];
    }
    handle->radiometricClamped = clamped;
}

} // namespace korvan
