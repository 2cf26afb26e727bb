// Gain control: frame statistics, the manual, linear and histogram mappings and the level table.
#include "decode/gain_control.h"

#include <algorithm>
#include <limits>

namespace korvan {
namespace {

constexpr uint32_t kWordMax = 65535;
constexpr uint32_t kHistogramGrid = 1024; // the histogram's limits are multiples of this

uint32_t ClampToWord(int64_t v)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, kWordMax));
}

// The offset of a word within [lo, lo + span), as the gain formulas read it: 0 below lo, span - 1 at or
// above hi. Written as selects so the loops that use it stay free of branches.
inline uint32_t RangeOffset(uint32_t w, uint32_t lo, uint32_t hi, uint32_t span)
{
    const uint32_t inside = w - lo;
    const uint32_t upper = w >= hi ? span - 1 : inside;
    return w < lo ? 0 : upper;
}

// A pixel takes part in the statistics when its mask entry is nonzero and it lies right of the
// reference-temperature strip.
template <class Visit>
void ForEachConsidered(const _KrDev* handle, const uint16_t* table, Visit visit)
{
    const uint32_t width = handle->width;
    const uint32_t firstColumn = std::min<uint32_t>(handle->refTempRegion, width);
    const uint32_t* mask = handle->agcRoiMask;
    for (uint32_t y = 0; y < handle->height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        for (uint32_t x = firstColumn; x < width; ++x)
            visit(table[row + x], mask[row + x] != 0);
    }
}

} // namespace

int32_t SettingUnitsPerWord(int32_t tempResolution)
{
    // Resolutions other than 100 and 10 do not occur; guard the division all the same.
    if (tempResolution <= 0 || tempResolution > 100)
        return 1;
    return 100 / tempResolution;
}

AutoGainLimits GetAutoGainLimits(const _KrDev* handle)
{
    const int32_t k = SettingUnitsPerWord(handle->tempResolution);
    return {ClampToWord(handle->agcRangeLow / k), ClampToWord(handle->agcRangeHigh / k)};
}

SceneRange FrameStatistics(const _KrDev* handle, const uint16_t* table, AutoGainLimits limits)
{
    // Running lo = max(aLo, w) on every new minimum ends at max(aLo, minimum); likewise for hi.
    uint32_t minWord = kWordMax;
    uint32_t maxWord = 0;
    ForEachConsidered(handle, table, [&](uint32_t w, bool considered) {
        minWord = std::min(minWord, considered ? w : kWordMax);
        maxWord = std::max(maxWord, considered ? w : 0u);
    });
    return {std::max(limits.low, minWord), std::min(limits.high, maxWord)};
}

void BuildLevelTable(const uint64_t* bins, uint64_t total, LevelTableEntry* table)
{
    uint32_t base = 0;
    for (unsigned b = 0; b < kHistogramBins; ++b) {
        const auto slope = static_cast<uint32_t>(bins[b] * kLevelCount / total);
        table[b] = {base, slope};
        base += slope;
    }
}

void MapLinear(const _KrDev* handle, const uint16_t* table, uint16_t* levels)
{
    const AutoGainLimits limits = GetAutoGainLimits(handle);
    SceneRange range;
    if (handle->timeBasedAGC && handle->timeBasedRangeValid)
        range = {std::max(limits.low, handle->timeBasedMin), std::min(limits.high, handle->timeBasedMax)};
    else
        range = FrameStatistics(handle, table, limits);

    const uint32_t count = handle->pixelCount;
    // A range of one word, or none at all (hi below lo), gives level 0 everywhere, as the formulas do.
    if (range.hi <= range.lo) {
        std::fill(levels, levels + count, uint16_t{0});
        return;
    }
    const uint32_t lo = range.lo;
    const uint32_t hi = range.hi;
    const uint32_t span = hi - lo;
    const ExactDivider divide(span);
    for (uint32_t i = 0; i < count; ++i)
        levels[i] = static_cast<uint16_t>(divide(RangeOffset(table[i], lo, hi, span) * kLevelCount));
}

namespace {

struct HistogramRange {
    uint32_t lo;
    uint32_t hi;
    uint32_t span;
};

// Levels from a level table. A usable range (hi above lo by 32 words or more) follows the formula
// level = base + (offset within the bin) x slope / bin width. Narrower ranges have bins less than a word
// wide: every word takes the base of its bin. An empty or inverted range is a single step at lo, from
// the bottom level to the top of the table. Each variant is monotone in the word and divides by nothing
// that can be zero.
void MapThroughLevelTable(const _KrDev* handle, const uint16_t* table, uint16_t* levels, HistogramRange r,
                          const LevelTableEntry* levelTable)
{
    const uint32_t count = handle->pixelCount;
    const uint32_t lo = r.lo;
    const uint32_t hi = r.hi;
    const uint32_t span = r.span;

    uint32_t base[kHistogramBins];
    uint32_t slope[kHistogramBins];
    for (unsigned b = 0; b < kHistogramBins; ++b) {
        base[b] = std::min(levelTable[b].base, kLevelCount);
        slope[b] = std::min(levelTable[b].slope, kLevelCount);
    }

    if (hi < lo || span == 0) {
        const auto bottom = static_cast<uint16_t>(base[0]);
        const auto top = static_cast<uint16_t>(std::min(base[kHistogramBins - 1] + slope[kHistogramBins - 1], kLevelCount));
        for (uint32_t i = 0; i < count; ++i)
            levels[i] = table[i] < lo ? bottom : top;
        return;
    }

    const ExactDivider binOf(span); // applied to offset x 32
    const uint32_t binWidth = span / kHistogramBins;
    if (binWidth == 0) {
        for (uint32_t i = 0; i < count; ++i)
            levels[i] = static_cast<uint16_t>(base[binOf(RangeOffset(table[i], lo, hi, span) * kHistogramBins)]);
        return;
    }

    const ExactDivider byBinWidth(binWidth);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t o = RangeOffset(table[i], lo, hi, span);
        const uint32_t b = binOf(o * kHistogramBins);
        const uint32_t within = o - byBinWidth(o) * binWidth;
        levels[i] = static_cast<uint16_t>(base[b] + byBinWidth(within * slope[b]));
    }
}

} // namespace

bool MapHistogram(const _KrDev* handle, const uint16_t* table, uint16_t* levels)
{
    const AutoGainLimits limits = GetAutoGainLimits(handle);

    if (handle->timeBasedAGC && handle->timeBasedTableValid && handle->timeBasedTable) {
        // The recording-wide table from the pre-scan replaces this frame's histogram.
        const uint32_t lo = std::max(limits.low, handle->timeBasedTableMin);
        const uint32_t hi = std::min(limits.high, handle->timeBasedTableMax);
        const auto* levelTable = reinterpret_cast<const LevelTableEntry*>(handle->timeBasedTable);
        MapThroughLevelTable(handle, table, levels, {lo, hi, hi - lo}, levelTable);
        return true;
    }

    // Limits on the 1024-word grid, kept in 32 bits: a maximum of 64512 or more makes hi 65536.
    const SceneRange scene = FrameStatistics(handle, table, limits);
    const uint32_t lo = scene.lo & ~(kHistogramGrid - 1);
    const uint32_t hi = (scene.hi & ~(kHistogramGrid - 1)) + kHistogramGrid;
    uint32_t span = hi - lo;
    if (span == 0)
        span = kHistogramGrid;
    const bool inverted = hi < lo; // no considered pixel, or the scene lies outside the AGC limits

    uint64_t bins[kHistogramBins] = {};
    if (inverted) {
        // Every considered word lies below lo or at or above hi: all of them fall in bin 0.
        ForEachConsidered(handle, table, [&](uint32_t, bool considered) { bins[0] += considered; });
    } else {
        const ExactDivider binOf(span);
        ForEachConsidered(handle, table, [&](uint32_t w, bool considered) {
            if (considered)
                ++bins[binOf(RangeOffset(w, lo, hi, span) * kHistogramBins)];
        });
    }

    if (handle->windowCorrection) {
        // Damp peaks above 40 percent of the pixels, and lift every bin when one was damped.
        const uint32_t limit = static_cast<uint32_t>(4ull * handle->width * handle->height / 10);
        bool damped = false;
        for (uint64_t& bin : bins) {
            if (bin > limit) {
                bin /= 10;
                damped = true;
            }
        }
        if (damped) {
            for (uint64_t& bin : bins)
                bin += 50;
        }
    }

    uint64_t total = 0;
    for (uint64_t bin : bins)
        total += bin;
    if (total == 0)
        return false;

    LevelTableEntry levelTable[kHistogramBins];
    BuildLevelTable(bins, total, levelTable);
    MapThroughLevelTable(handle, table, levels, {lo, hi, inverted ? 0 : span}, levelTable);
    return true;
}

ManualGain::ManualGain(const _KrDev* handle, uint32_t scale)
    : scale_(scale), top_(scale < kLevelCount ? scale : kTopLevel), divide_(1)
{
    const int32_t k = SettingUnitsPerWord(handle->tempResolution);
    lowWide_ = handle->decodeRangeLow / k;
    spanWide_ = (static_cast<int64_t>(handle->decodeRangeHigh) - handle->decodeRangeLow) / k;
    degenerate_ = spanWide_ <= 0;
    fast_ = degenerate_ || spanWide_ < (int64_t{1} << 21);
    lowClamp_ = static_cast<uint32_t>(std::max<int64_t>(lowWide_, 0));
    low_ = static_cast<uint32_t>(lowWide_);
    if (fast_ && !degenerate_) {
        maxOffset_ = static_cast<uint32_t>(spanWide_ - 1);
        divide_ = ExactDivider(static_cast<uint32_t>(spanWide_));
    } else {
        maxOffset_ = 0;
    }
}

uint32_t ManualGain::Wide(uint32_t w) const
{
    const int64_t d = static_cast<int64_t>(w) - lowWide_;
    const int64_t c = std::clamp<int64_t>(d, 0, spanWide_ - 1);
    return static_cast<uint32_t>(c * scale_ / spanWide_);
}

} // namespace korvan
