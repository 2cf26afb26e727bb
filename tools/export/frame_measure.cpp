// Statistics of a decoded frame through the library's measurement functions.
#include "frame_measure.h"

#include <algorithm>

namespace korvan::exporter {
namespace {

// Copies the library's statistics into a summary and marks it valid; a failed measurement returns
// a default RegionSummary instead, whose valid stays false.
RegionSummary FromStats(const KrRegionStats& stats)
{
    RegionSummary s;
    s.valid = true;
    s.minKelvin = stats.minKelvin;
    s.meanKelvin = stats.meanKelvin;
    s.maxKelvin = stats.maxKelvin;
    s.minX = stats.minX;
    s.minY = stats.minY;
    s.maxX = stats.maxX;
    s.maxY = stats.maxY;
    return s;
}

} // namespace

// Zero-initialisation sets the first corner to (0,0), so only the far corner is set. For a 160×120
// frame the rectangle runs from (0,0) to (159,119).
KrRegion WholeFrame(unsigned width, unsigned height)
{
    KrRegion whole{};
    whole.kind = KR_REGION_RECTANGLE;
    whole.count = 2;
    whole.x[1] = static_cast<int>(width) - 1;
    whole.y[1] = static_cast<int>(height) - 1;
    return whole;
}

RegionSummary MeasureFrame(const DecodedFrame& frame)
{
    KrRegionStats stats{};
    // No region is passed. Any status other than KR_STATUS_OK gives an invalid summary, and
    // callers then skip the values that depend on it.
    if (KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, frame.resolution, nullptr, nullptr, 0,
                                 nullptr, &stats) != KR_STATUS_OK)
        return RegionSummary{};
    return FromStats(stats);
}

void MeasureRegions(const DecodedFrame& frame, const std::vector<KrRegion>& regions,
                    std::vector<RegionSummary>& summaries)
{
    // Resizing lets the caller reuse one vector across frames. Every entry is overwritten below,
    // so nothing from an earlier frame survives.
    summaries.resize(regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        KrRegionStats stats{};
        // A line goes to the line statistics call, and every other kind goes to the region call.
        const unsigned status =
            regions[i].kind == KR_REGION_LINE
                ? KrLib_MeasureTableLineStats(frame.table.data(), frame.width, frame.height, frame.resolution,
                                              &regions[i], &stats)
                : KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, frame.resolution,
                                           &regions[i], nullptr, 0, nullptr, &stats);
        summaries[i] = status == KR_STATUS_OK ? FromStats(stats) : RegionSummary{};
    }
}

void ColourRange(_KrDev* handle, unsigned mode, const RegionSummary& whole, double& lowKelvin, double& highKelvin)
{
    int low = 0;
    int high = 0;
    // Modes whose number is a multiple of ten take the decode range as it stands. The range
    // arrives in hundredths of a kelvin, so 29315 becomes 293.15 K.
    if (mode % 10 == 0) {
        KrLib_GetDecodeRange(handle, &low, &high);
        lowKelvin = low / 100.0;
        highKelvin = high / 100.0;
        return;
    }
    KrLib_GetAGCRange(handle, &low, &high);
    // std::clamp needs its lower bound no higher than its upper bound, and std::max(low, high)
    // keeps that order. With limits 28000..33000 and a frame spanning 270–310 K, the range is 280
    // K to 310 K.
    lowKelvin = std::clamp(whole.minKelvin, low / 100.0, std::max(low, high) / 100.0);
    highKelvin = std::clamp(whole.maxKelvin, low / 100.0, std::max(low, high) / 100.0);
}

} // namespace korvan::exporter
