// Statistics of a region of a temperature table, and a line's profile, without a handle.
#ifndef KORVAN_MEASURE_REGION_STATS_H
#define KORVAN_MEASURE_REGION_STATS_H

#include "korvan.h"

#include <cstdint>

namespace korvan::measure {

// A temperature table as measured: width x height words of 1/resolution K.
struct TableView {
    const uint16_t* words;
    uint32_t width;
    uint32_t height;
    int resolution;
};

// The checks and work of KrLib_MeasureTableRegion, shared with the handle's entry point; a null region
// is the whole table.
unsigned int MeasureRegion(const TableView& table, const KrRegion* region, const double* percentiles,
                           unsigned int count, double* percentileKelvin, KrRegionStats* stats);

// The checks and work of KrLib_MeasureTableLineStats.
unsigned int MeasureLineStats(const TableView& table, const KrRegion* line, KrRegionStats* stats);

// The checks and work of KrLib_MeasureTableLine.
unsigned int MeasureLine(const TableView& table, const KrRegion* line, double* kelvin, unsigned int capacity,
                         unsigned int* pixels);

} // namespace korvan::measure

#endif // KORVAN_MEASURE_REGION_STATS_H
