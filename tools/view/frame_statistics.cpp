// The statistics /stats.json reports: the whole frame's and each region's, measured by the library
// on the frame's table and given in the page's unit.
#include "frame_statistics.h"

#include "view_settings.h"

#include <algorithm>

namespace korvan::view {
namespace {

using nlohmann::json;

constexpr int kHundredths = 100;

json StatsToJson(const KrRegionStats& s, unsigned unit)
{
    // A spread converts by the unit's scale alone.
    const double scale = KrLib_KelvinToUnit(1.0, unit) - KrLib_KelvinToUnit(0.0, unit);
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

// A line has a profile rather than an area: its pixels' lowest, highest and mean temperatures.
json LineToJson(const ViewFrame& frame, const KrRegion& line, unsigned unit, unsigned& status)
{
    std::vector<double> kelvin(frame.width + frame.height);
    unsigned pixels = 0;
    status = KrLib_MeasureTableLine(frame.table.data(), frame.width, frame.height, kHundredths, &line, kelvin.data(),
                                    static_cast<unsigned>(kelvin.size()), &pixels);
    if (status != KR_STATUS_OK || pixels == 0)
        return nullptr;
    kelvin.resize(pixels);
    double sum = 0.0;
    for (const double k : kelvin)
        sum += k;
    const auto [low, high] = std::minmax_element(kelvin.begin(), kelvin.end());
    return {{"pixels", pixels},
            {"min", KrLib_KelvinToUnit(*low, unit)},
            {"max", KrLib_KelvinToUnit(*high, unit)},
            {"mean", KrLib_KelvinToUnit(sum / pixels, unit)}};
}

} // namespace

json FrameStatistics(const ViewFrame& frame, const std::vector<KrRegion>& regions, unsigned unit)
{
    json out = {{"frame", frame.number}, {"unit", KrLib_GetUnitSymbol(unit)}};
    KrRegion whole{};
    whole.kind = KR_REGION_RECTANGLE;
    whole.count = 2;
    whole.x[1] = static_cast<int>(frame.width) - 1;
    whole.y[1] = static_cast<int>(frame.height) - 1;
    KrRegionStats stats{};
    if (KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, kHundredths, &whole, nullptr, 0,
                                 nullptr, &stats) == KR_STATUS_OK)
        out["image"] = StatsToJson(stats, unit);
    json list = json::array();
    for (const KrRegion& region : regions) {
        json item = {{"region", RegionToJson(region)}};
        unsigned status = KR_STATUS_OK;
        if (region.kind == KR_REGION_LINE) {
            item["stats"] = LineToJson(frame, region, unit, status);
        } else {
            status = KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, kHundredths, &region,
                                              nullptr, 0, nullptr, &stats);
            if (status == KR_STATUS_OK)
                item["stats"] = StatsToJson(stats, unit);
        }
        if (status != KR_STATUS_OK) {
            item.erase("stats");
            item["error"] = KrLib_GetErrorMessage(status);
        }
        list.push_back(item);
    }
    out["regions"] = list;
    return out;
}

} // namespace korvan::view
