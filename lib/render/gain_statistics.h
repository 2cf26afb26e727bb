// Gain statistics shared by the per-frame automatic methods and the recording-wide pre-scan: the
// pixels that count, the histogram's grid and bins, and the level table built from the bins.
#ifndef KORVAN_RENDER_GAIN_STATISTICS_H
#define KORVAN_RENDER_GAIN_STATISTICS_H

#include "core/device.h"
#include "render/exact_divider.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korvan {

// Levels a gain method produces; the mappings can reach kLevelCount itself, which is shown as the top level.
constexpr uint32_t kLevelCount = 1024;
constexpr uint32_t kTopLevel = kLevelCount - 1;
constexpr unsigned kHistogramBins = 32;
// The histogram's limits are multiples of this.
constexpr uint32_t kHistogramGrid = 1024;

// A range of words, lo to hi inclusive; lo above hi when it holds no word.
struct SceneRange {
    uint32_t lo;
    uint32_t hi;
};

// Runs rowVisit(words, mask, count) over the considered part of every row: right of the
// reference-temperature strip. The mask decides pixel by pixel; it must not be null (a handle
// without one reports no memory before taking statistics).
template <class RowVisit>
void ForEachStatisticsRow(const _KrDev* handle, const uint16_t* table, RowVisit rowVisit)
{
    const uint32_t width = handle->width;
    const uint32_t firstColumn = std::min<uint32_t>(handle->refTempRegion, width);
    for (uint32_t y = 0; y < handle->height; ++y) {
        const size_t row = static_cast<size_t>(y) * width + firstColumn;
        rowVisit(table + row, handle->agcRoiMask.get() + row, width - firstColumn);
    }
}

// The lowest and highest considered word; lo above hi when no pixel is considered. everyPixel, when
// given, tells whether the mask let every pixel right of the reference strip through.
SceneRange ConsideredRange(const _KrDev* handle, const uint16_t* table, bool* everyPixel);

// The histogram's limits around a range of words: lo rounded down to the grid, hi rounded down and
// one grid step added, so hi lies above the highest word. Kept in 32 bits: a highest word of 64512
// or more makes hi 65536. The bins split [lo, hi) into kHistogramBins; words below lo fall in the
// first, words at or above hi in the last.
class HistogramGrid {
public:
    HistogramGrid(uint32_t lowest, uint32_t highest, uint32_t grid = kHistogramGrid)
        : lo_(lowest / grid * grid), hi_(highest / grid * grid + grid), span_(hi_ - lo_ == 0 ? grid : hi_ - lo_),
          inverted_(hi_ < lo_), binOf_(span_)
    {
    }

    uint32_t lo() const { return lo_; }
    uint32_t hi() const { return hi_; }
    uint32_t span() const { return span_; }
    // hi below lo: the range given was empty (the scene lies outside the gain limits, or they cross),
    // and every word counts in bin 0.
    bool inverted() const { return inverted_; }

    uint32_t BinOf(uint32_t word) const
    {
        if (inverted_)
            return 0;
        const uint32_t upper = word >= hi_ ? span_ - 1 : word - lo_;
        const uint32_t offset = word < lo_ ? 0 : upper;
        return binOf_(offset * kHistogramBins);
    }

private:
    uint32_t lo_;
    uint32_t hi_;
    uint32_t span_;
    bool inverted_;
    ExactDivider binOf_; // applied to offset x kHistogramBins
};

// Histogram equalisation: every bin gets a share of `levels` in proportion to its count. total is the
// sum of the bins and must be nonzero.
// A level table is kHistogramBins entries, as the handle's timeBasedTable holds them.
void BuildLevelTable(const uint64_t* bins, uint64_t total, uint32_t levels, KrLevelEntry* table);

} // namespace korvan

#endif // KORVAN_RENDER_GAIN_STATISTICS_H
