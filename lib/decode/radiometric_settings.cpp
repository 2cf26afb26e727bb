// The radiometric parameters of a handle: emissivity, reflected temperature, window or atmosphere,
// spectral band, user calibration. Set under decodeLock, so a decode on another thread uses either
// the old or the new parameters for a whole frame; a setter answers 21 outside its range and changes
// nothing.
#include "decode/decode_check.h"
#include "decode/radiometry.h"

#include <cmath>

namespace {

constexpr double kMinFraction = 0.01;        // emissivity and transmission
constexpr double kMinBandMicrons = 0.1;      // the band must lie in the infrared of the model
constexpr double kMaxBandMicrons = 1000.0;

bool IsFraction(double value)
{
    return value >= kMinFraction && value <= 1.0;
}

bool IsTemperature(double kelvin)
{
    return std::isfinite(kelvin) && kelvin > 0;
}

// Applies change to a copy of the handle's parameters and keeps it when valid. The tables for
// non-identity parameters are allocated here, where a failure can still be reported.
template <class Change>
unsigned int Update(_KrDev* handle, bool valid, Change change)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    if (!valid)
        return KR_STATUS_INVALID_VALUE;
    KrRadiometry next = handle->radiometry;
    change(next);
    if (!korvan::RadiometryIsIdentity(next) &&
        korvan::AllocateRadiometricTables(&handle->radiometricTables) != KR_STATUS_OK)
        return KR_STATUS_NO_MEMORY;
    handle->radiometry = next;
    return KR_STATUS_OK;
}

// Reads the parameters under decodeLock; a zeroed copy for a null handle.
KrRadiometry Current(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    return call.failed() ? KrRadiometry{} : handle->radiometry;
}

unsigned int GetPair(_KrDev* handle, double* first, double* second, double KrRadiometry::*a, double KrRadiometry::*b)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    if (!first || !second)
        return KR_STATUS_NULL_POINTER;
    *first = handle->radiometry.*a;
    *second = handle->radiometry.*b;
    return KR_STATUS_OK;
}

} // namespace

extern "C" {

unsigned int KrLib_SetEmissivity(_KrDev* handle, double emissivity)
{
    return Update(handle, IsFraction(emissivity), [&](KrRadiometry& r) { r.emissivity = emissivity; });
}

// 0 for a null handle.
double KrLib_GetEmissivity(_KrDev* handle)
{
    return handle ? Current(handle).emissivity : 0.0;
}

unsigned int KrLib_SetReflectedTemp(_KrDev* handle, double kelvin)
{
    return Update(handle, IsTemperature(kelvin), [&](KrRadiometry& r) { r.reflectedKelvin = kelvin; });
}

double KrLib_GetReflectedTemp(_KrDev* handle)
{
    return handle ? Current(handle).reflectedKelvin : 0.0;
}

unsigned int KrLib_SetTransmission(_KrDev* handle, double transmission, double kelvin)
{
    return Update(handle, IsFraction(transmission) && IsTemperature(kelvin), [&](KrRadiometry& r) {
        r.transmission = transmission;
        r.atmosphereKelvin = kelvin;
    });
}

unsigned int KrLib_GetTransmission(_KrDev* handle, double* transmission, double* kelvin)
{
    return GetPair(handle, transmission, kelvin, &KrRadiometry::transmission, &KrRadiometry::atmosphereKelvin);
}

unsigned int KrLib_SetSpectralBand(_KrDev* handle, double lowMicrons, double highMicrons)
{
    const bool valid = lowMicrons >= kMinBandMicrons && highMicrons <= kMaxBandMicrons && lowMicrons < highMicrons;
    return Update(handle, valid, [&](KrRadiometry& r) {
        r.bandLowMicrons = lowMicrons;
        r.bandHighMicrons = highMicrons;
    });
}

unsigned int KrLib_GetSpectralBand(_KrDev* handle, double* lowMicrons, double* highMicrons)
{
    return GetPair(handle, lowMicrons, highMicrons, &KrRadiometry::bandLowMicrons, &KrRadiometry::bandHighMicrons);
}

// A gain of zero or below would fold every temperature onto one or turn the scale round.
unsigned int KrLib_SetCalibration(_KrDev* handle, double gain, double offsetKelvin)
{
    return Update(handle, std::isfinite(gain) && gain > 0 && std::isfinite(offsetKelvin), [&](KrRadiometry& r) {
        r.calibrationGain = gain;
        r.calibrationOffset = offsetKelvin;
    });
}

unsigned int KrLib_GetCalibration(_KrDev* handle, double* gain, double* offsetKelvin)
{
    return GetPair(handle, gain, offsetKelvin, &KrRadiometry::calibrationGain, &KrRadiometry::calibrationOffset);
}

unsigned int KrLib_GetRadiometricClampCount(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    return call.failed() ? 0 : handle->radiometricClamped;
}

} // extern "C"
