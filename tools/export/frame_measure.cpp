// Statistics of a decoded frame through the library's measurement functions.
#include "frame_measure.h"

#include <algorithm>

namespace korvan::exporter {
namespace {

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

RegionSummary MeasureLine(const DecodedFrame& frame, const KrRegion& line)
{
    RegionSummary s;
    thread_local std::vector<double> kelvin;
    kelvin.resize(static_cast<size_t>(frame.width) + frame.height);
    unsigned pixels = 0;
    if (KrLib_MeasureTableLine(frame.table.data(), frame.width, frame.height, frame.resolution, &line, kelvin.data(),
                               static_cast<unsigned>(kelvin.size()), &pixels) != KR_STATUS_OK ||
        pixels == 0)
        return s;
    const auto [low, high] = std::minmax_element(kelvin.begin(), kelvin.begin() + pixels);
    double sum = 0.0;
    for (unsigned i = 0; i < pixels; ++i)
        sum += kelvin[i];
    s.valid = true;
    s.minKelvin = *low;
    s.maxKelvin = *high;
    s.meanKelvin = sum / pixels;
    return s;
}

} // namespace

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
    const KrRegion whole = WholeFrame(frame.width, frame.height);
    KrRegionStats stats{};
    if (KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, frame.resolution, &whole, nullptr, 0,
                                 nullptr, &stats) != KR_STATUS_OK)
        return RegionSummary{};
    return FromStats(stats);
}

void MeasureRegions(const DecodedFrame& frame, const std::vector<KrRegion>& regions,
                    std::vector<RegionSummary>& summaries)
{
    summaries.resize(regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        if (regions[i].kind == KR_REGION_LINE) {
            summaries[i] = MeasureLine(frame, regions[i]);
            continue;
        }
        KrRegionStats stats{};
        summaries[i] = KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, frame.resolution,
                                                &regions[i], nullptr, 0, nullptr, &stats) == KR_STATUS_OK
                           ? FromStats(stats)
                           : RegionSummary{};
    }
}

void ColourRange(_KrDev* handle, unsigned mode, const RegionSummary& whole, double& lowKelvin, double& highKelvin)
{
    int low = 0;
    int high = 0;
    if (mode % 10 == 0) {
        KrLib_GetDecodeRange(handle, &low, &high);
        lowKelvin = low / 100.0;
        highKelvin = high / 100.0;
        return;
    }
    KrLib_GetAGCRange(handle, &low, &high);
    lowKelvin = std::clamp(whole.minKelvin, low / 100.0, std::max(low, high) / 100.0);
    highKelvin = std::clamp(whole.maxKelvin, low / 100.0, std::max(low, high) / 100.0);
}

} // namespace korvan::exporter
