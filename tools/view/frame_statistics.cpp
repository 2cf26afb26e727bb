// The statistics /stats.json reports: the whole frame's and each region's, measured by the library
// on the frame's table and given in the page's unit.
#include "frame_statistics.h"

#include "view_settings.h"

#include <algorithm>

namespace korvan::view {
namespace {

using nlohmann::json;

// The table holds hundredths of a kelvin; this count goes with it into each measuring call.
constexpr int kHundredths = 100;

// KelvinToUnit(1) minus KelvinToUnit(0) cancels any offset of the unit, leaving its factor per
// kelvin when the unit is linear in kelvin.
json StatsToJson(const KrRegionStats& s, unsigned unit)
{
    // A spread converts by the unit's scale alone.
    const double scale = KrLib_KelvinToUnit(1.0, unit) - KrLib_KelvinToUnit(0.0, unit);
    // Pixel counts and positions pass through unchanged; only temperatures are converted.
    return {{"pixels", s.pixels},
            {"min", KrLib_KelvinToUnit(s.minKelvin, unit)},
            {"max", KrLib_KelvinToUnit(s.maxKelvin, unit)},
            {"mean", KrLib_KelvinToUnit(s.meanKelvin, unit)},
            {"median", KrLib_KelvinToUnit(s.medianKelvin, unit)},
            {"std", s.stdKelvin * scale},
            {"minX", s.minX},
            {"minY", s.minY},
            {"maxX", s.maxX},
            {"maxY", s.maxY}};
}

} // namespace

json FrameStatistics(const ViewFrame& frame, const std::vector<KrRegion>& regions, unsigned unit)
{
    // The frame number tells the page which frame the figures describe.
    json out = {{"frame", frame.number}, {"unit", KrLib_GetUnitSymbol(unit)}};
    KrRegionStats stats{};
    // A null region measures the whole frame; when that fails the answer has no "image" member.
    if (KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, kHundredths, nullptr, nullptr, 0,
                                 nullptr, &stats) == KR_STATUS_OK)
        out["image"] = StatsToJson(stats, unit);
    json list = json::array();
    for (const KrRegion& region : regions) {
        json item = {{"region", RegionToJson(region)}};
        // Lines are measured along their path, every other kind as an area.
        const unsigned status =
            region.kind == KR_REGION_LINE
                ? KrLib_MeasureTableLineStats(frame.table.data(), frame.width, frame.height, kHundredths, &region,
                                              &stats)
                : KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, kHundredths, &region,
                                           nullptr, 0, nullptr, &stats);
        // A region that cannot be measured keeps its place with an error message, so the list
        // stays in the order of `regions`.
        if (status == KR_STATUS_OK)
            item["stats"] = StatsToJson(stats, unit);
        else
            item["error"] = KrLib_GetErrorMessage(status);
        list.push_back(item);
    }
    out["regions"] = list;
    return out;
}

} // namespace korvan::view
