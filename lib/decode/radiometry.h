// The radiometric step: from the sensor's apparent (blackbody) temperature to the object's, for a
// surface of emissivity e seen through a window or atmosphere of transmission t:
//   S(T_app) = t (e S(T_obj) + (1 - e) S(T_refl)) + (1 - t) S(T_atm),
// S the band radiance, then a user calibration T' = gain T + offset.
#ifndef KORVAN_DECODE_RADIOMETRY_H
#define KORVAN_DECODE_RADIOMETRY_H

#include "core/internal.h"

#include <cstdint>

namespace korvan {

constexpr uint32_t kWordCount = 65536;

// True when the parameters leave every table as the sensor reports it.
bool RadiometryIsIdentity(const KrRadiometry& settings);

// The object temperature in kelvin for an apparent temperature, without rounding to words, through
// the tables built for `settings` at `resolution` (as the step uses them); NaN when the signal gives no
// physical object temperature. For tests and tools that need more than a word's precision.
double ObjectKelvin(KrRadiometricTables* tables, const KrRadiometry& settings, int32_t resolution,
                    double apparentKelvin);

// Makes sure the tables' buffers exist; KR_STATUS_NO_MEMORY when they cannot be allocated.
unsigned int AllocateRadiometricTables(KrRadiometricTables* tables);

// (Re)builds the tables for settings at resolution unless they are built for them already.
void BuildRadiometricTables(KrRadiometricTables* tables, const KrRadiometry& settings, int32_t resolution);

// The decode driver's radiometric step, under decodeLock, on a converted and reflection-corrected
// table: reads the handle's parameters once, maps every word and counts the clamped pixels.
void RadiometricStep(_KrDev* handle, uint16_t* table);

} // namespace korvan

#endif // KORVAN_DECODE_RADIOMETRY_H
