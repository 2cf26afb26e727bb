// KORVANDump's region columns when the library measures them: any region kind, the chosen
// statistics, the chosen unit.
#ifndef KORVAN_TOOLS_DUMP_REGION_COLUMNS_H
#define KORVAN_TOOLS_DUMP_REGION_COLUMNS_H

#include "measure_options.h"

#include <cstdint>
#include <string>

namespace korvan::dump {

// One frame's numbers for every region.
struct RegionValues {
    double temperature[kMaxRegions][kMaxStatColumns] = {};
    double rawAverage[kMaxRegions] = {};
    unsigned rawMin[kMaxRegions] = {}, rawMax[kMaxRegions] = {};
};

// The header's region columns (temperatures, then raw counts when `raw`).
std::string RegionHeader(const MeasureOptions& options, bool raw);

// Measures every region of the frame being decoded (between KrLib_Decode and KrLib_FinishDecode);
// `image` holds its raw counts. A region the library cannot measure prints zeros.
void MeasureRegions(_KrDev* handle, const MeasureOptions& options, const uint16_t* image, unsigned width,
                    unsigned height, bool raw, RegionValues* values);

// The region columns of one frame line.
std::string RegionColumns(const MeasureOptions& options, const RegionValues& values, bool raw);

// A temperature in kelvin, or a temperature difference, in the chosen unit.
double InUnit(const MeasureOptions& options, double kelvin);

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_REGION_COLUMNS_H
