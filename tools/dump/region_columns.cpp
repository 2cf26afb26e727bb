// KORVANDump's region columns measured by the library.
#include "region_columns.h"

#include <algorithm>
#include <cstdio>

namespace korvan::dump {
namespace {

// A column is as wide as the rectangles' six-character columns, or its name and region number.
int ColumnWidth(const StatColumn& column)
{
    // Six characters, or the name plus one for a one-digit region number: "TP95_" (5 characters)
    // gives 6, a 7-character name gives 8; RegionHeader and RegionColumns share this width so the
    // labels line up over the numbers.
    return std::max(6, static_cast<int>(column.name.size()) + 1);
}

double SpreadInUnit(const MeasureOptions& options, double kelvin)
{
    // A spread has no zero offset, so only the scale changes: 2 K is 3.6 °F, and kelvin and
    // Celsius spreads are equal.
    return options.unit == KR_UNIT_FAHRENHEIT ? kelvin * 9.0 / 5.0 : kelvin;
}

} // namespace

double InUnit(const MeasureOptions& options, double kelvin)
{
    return KrLib_KelvinToUnit(kelvin, options.unit);
}

std::string RegionHeader(const MeasureOptions& options, bool raw)
{
    std::string header;
    char text[64];
    for (size_t i = 1; i <= options.shapes.size(); ++i) {
        for (const StatColumn& column : options.stats) {
            // The name is right-aligned in width − 1 and the region number fills the last place,
            // e.g. width 6, "TAVE", region 1 gives "  TAVE1".
            std::snprintf(text, sizeof text, " %*s%zu", ColumnWidth(column) - 1, column.name.c_str(), i);
            header += text;
        }
    }
    for (size_t i = 1; raw && i <= options.shapes.size(); ++i) {
        // The widths match RegionColumns' raw row: " %7s%zu" takes 9 characters like " %8.2lf",
        // and " %4s%zu" takes 6 like " %5u".
        std::snprintf(text, sizeof text, " %7s%zu %4s%zu %4s%zu", "RAVE", i, "RMIN", i, "RMAX", i);
        header += text;
    }
    return header;
}

void MeasureRegions(_KrDev* handle, const MeasureOptions& options, const uint16_t* image, unsigned width,
                    unsigned height, bool raw, RegionValues* values)
{
    // The percentile levels are collected in column order, so the Percentile case below can take
    // percentileKelvin[next++] and each result lands in its own column.
    double percentiles[kMaxStatColumns];
    unsigned count = 0;
    for (const StatColumn& column : options.stats)
        if (column.stat == Stat::Percentile)
            percentiles[count++] = column.percentile;

    for (size_t r = 0; r < options.shapes.size(); ++r) {
        const KrRegion& region = options.shapes[r].region;
        KrRegionStats stats{};
        double percentileKelvin[kMaxStatColumns];
        // On a failed measurement this region's temperatures stay as they were in values.
        if (KrLib_MeasureRegion(handle, &region, percentiles, count, percentileKelvin, &stats) == KR_STATUS_OK) {
            unsigned next = 0;
            for (size_t c = 0; c < options.stats.size(); ++c) {
                double& v = values->temperature[r][c];
                switch (options.stats[c].stat) {
                case Stat::Min: v = InUnit(options, stats.minKelvin); break;
                case Stat::Max: v = InUnit(options, stats.maxKelvin); break;
                case Stat::Mean: v = InUnit(options, stats.meanKelvin); break;
                case Stat::Std: v = SpreadInUnit(options, stats.stdKelvin); break;
                case Stat::Median: v = InUnit(options, stats.medianKelvin); break;
                case Stat::Percentile: v = InUnit(options, percentileKelvin[next++]); break;
                }
            }
        }
        // Raw counts as words at resolution 1.
        if (raw && KrLib_MeasureTableRegion(image, width, height, 1, &region, nullptr, 0, nullptr, &stats) == KR_STATUS_OK) {
            values->rawAverage[r] = stats.meanWord;
            values->rawMin[r] = stats.minWord;
            values->rawMax[r] = stats.maxWord;
        }
    }
}

std::string RegionColumns(const MeasureOptions& options, const RegionValues& values, bool raw)
{
    std::string columns;
    char text[64];
    for (size_t r = 0; r < options.shapes.size(); ++r) {
        for (size_t c = 0; c < options.stats.size(); ++c) {
            // The same width as the header's label, plus its leading space.
            std::snprintf(text, sizeof text, " %*.2lf", ColumnWidth(options.stats[c]), values.temperature[r][c]);
            columns += text;
        }
    }
    for (size_t r = 0; raw && r < options.shapes.size(); ++r) {
        std::snprintf(text, sizeof text, " %8.2lf %5u %5u", values.rawAverage[r], values.rawMin[r], values.rawMax[r]);
        columns += text;
    }
    return columns;
}

} // namespace korvan::dump
