// Gain control: the automatic limits, and the manual, linear and histogram mappings.
#include "render/gain_control.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace korvan {
namespace {

constexpr uint32_t kWordMax = 65535;
constexpr unsigned kCoarseShift = 5; // words counted in blocks of 32, which never straddle a bin
constexpr uint32_t kCoarseBlocks = (kWordMax + 1) >> kCoarseShift;

uint32_t ClampToWord(int64_t v)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, kWordMax));
}

// The offset of a word within [lo, lo + span), as the gain formulas read it: 0 below lo, span - 1 at or
// above hi.
inline uint32_t RangeOffset(uint32_t w, uint32_t lo, uint32_t hi, uint32_t span)
{
    const uint32_t upper = w >= hi ? span - 1 : w - lo;
    return w < lo ? 0 : upper;
}

// Prepares the lookup with entry(offset) for offsets 0 .. span - 1 when the span fits it; else maps every
// word of the table through entry itself.
template <class Entry>
LevelMapping MapRange(const _KrDev* handle, const uint16_t* table, uint16_t* levels, uint32_t lo, uint32_t hi,
                      uint32_t span, WordLookup* lookup, Entry entry)
{
    if (uint16_t* entries = lookup->Prepare(lo, hi, span)) {
        for (uint32_t o = 0; o < span; ++o)
            entries[o] = static_cast<uint16_t>(entry(o));
        return LevelMapping::Lookup;
    }
    for (uint32_t i = 0; i < handle->pixelCount; ++i)
        levels[i] = static_cast<uint16_t>(entry(RangeOffset(table[i], lo, hi, span)));
    return LevelMapping::Written;
}

// Every word below lo takes `bottom`, every other word `top`.
LevelMapping MapStep(uint32_t lo, uint32_t bottom, uint32_t top, WordLookup* lookup)
{
    uint16_t* entries = lookup->Prepare(lo, lo, 2);
    entries[0] = static_cast<uint16_t>(bottom);
    entries[1] = static_cast<uint16_t>(top);
    return LevelMapping::Lookup;
}

// Finishes a preparation for callers that want the levels alone.
void ApplyMapping(LevelMapping mapping, const _KrDev* handle, const uint16_t* table, uint16_t* levels,
                  const WordLookup& lookup)
{
    if (mapping == LevelMapping::Lookup)
        lookup.Apply(table, levels, handle->pixelCount);
}

} // namespace

void WordLookup::Apply(const uint16_t* words, uint16_t* out, uint32_t count) const
{
    ApplyWith(WidestInstructionSet(), words, out, count);
}

void WordLookup::ApplyWith(InstructionSet set, const uint16_t* words, uint16_t* out, uint32_t count) const
{
    switch (set) {
    case InstructionSet::Avx512:
        LookUpWordsAvx512(words, out, count, bounds(), entries_);
        return;
    case InstructionSet::Avx2:
        LookUpWordsAvx2(words, out, count, bounds(), entries_);
        return;
    case InstructionSet::Neon:
        LookUpWordsNeon(words, out, count, bounds(), entries_);
        return;
    case InstructionSet::Portable:
        break;
    }
    // Members in locals: stores through out could otherwise alias them and force a reload per pixel.
    const uint32_t lo = lo_;
    const uint32_t hi = hi_;
    const uint32_t last = last_;
    const uint16_t* __restrict entries = entries_;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        const uint32_t upper = w >= hi ? last : w - lo;
        out[i] = entries[w < lo ? 0 : upper];
    }
}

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
    const SceneRange scene = ConsideredRange(handle, table, nullptr);
    return {std::max(limits.low, scene.lo), std::min(limits.high, scene.hi)};
}

LevelMapping PrepareLinear(const _KrDev* handle, const uint16_t* table, WordLookup* lookup, uint16_t* levels)
{
    const AutoGainLimits limits = GetAutoGainLimits(handle);
    SceneRange range;
    if (handle->timeBasedAGC && handle->timeBasedRangeValid)
        range = {std::max(limits.low, handle->timeBasedMin), std::min(limits.high, handle->timeBasedMax)};
    else
        range = FrameStatistics(handle, table, limits);

    // A range of one word, or none at all (hi below lo), gives level 0 everywhere, as the formulas do.
    if (range.hi <= range.lo)
        return MapStep(range.lo, 0, 0, lookup);
    const uint32_t span = range.hi - range.lo;
    const ExactDivider divide(span);
    return MapRange(handle, table, levels, range.lo, range.hi, span, lookup,
                    [&](uint32_t o) { return divide(o * kLevelCount); });
}

void MapLinear(const _KrDev* handle, const uint16_t* table, uint16_t* levels)
{
    WordLookup lookup;
    ApplyMapping(PrepareLinear(handle, table, &lookup, levels), handle, table, levels, lookup);
}

namespace {

// Levels from a level table over [lo, hi). A usable range (hi above lo by 32 words or more) follows the
// formula level = base + (offset within the bin) x slope / bin width. Narrower ranges have bins less than a
// word wide: every word takes the base of its bin. An empty or inverted range is a single step at lo, from
// the bottom level to the top of the table. Each variant is monotone in the word and divides by nothing
// that can be zero.
LevelMapping MapThroughLevelTable(const _KrDev* handle, const uint16_t* table, uint16_t* levels, uint32_t lo,
                                  uint32_t hi, uint32_t span, const KrLevelEntry* levelTable, WordLookup* lookup)
{
    BinnedLevels bins{}; // the table's bases and slopes, held to the level count
    uint32_t* const base = bins.base;
    uint32_t* const slope = bins.slope;
    for (unsigned b = 0; b < kHistogramBins; ++b) {
        base[b] = std::min(levelTable[b].base, kLevelCount);
        slope[b] = std::min(levelTable[b].slope, kLevelCount);
    }

    if (hi < lo || span == 0) {
        const uint32_t top = std::min(base[kHistogramBins - 1] + slope[kHistogramBins - 1], kLevelCount);
        return MapStep(lo, base[0], top, lookup);
    }

    const ExactDivider binOf(span); // applied to offset x 32
    const uint32_t binWidth = span / kHistogramBins;
    if (binWidth == 0) {
        return MapRange(handle, table, levels, lo, hi, span, lookup,
                        [&](uint32_t o) { return base[binOf(o * kHistogramBins)]; });
    }

    if (span % kHistogramBins == 0 && hi - lo == span && WidestInstructionSet() == InstructionSet::Avx512) {
        // Levels in lanes: no lookup of span entries to fill first.
        bins.lo = lo;
        bins.span = span;
        bins.binWidth = binWidth;
        MapBinnedLevelsAvx512(table, levels, handle->pixelCount, bins);
        return LevelMapping::Written;
    }
    const ExactDivider byBinWidth(binWidth);
    if (span % kHistogramBins == 0) {
        // Bins of whole words: fill the lookup bin by bin, the divisions by the bin width vectorise.
        if (uint16_t* entries = lookup->Prepare(lo, hi, span)) {
            for (unsigned b = 0; b < kHistogramBins; ++b) {
                uint16_t* bin = entries + b * binWidth;
                const uint32_t binBase = base[b];
                const uint32_t binSlope = slope[b];
                if (binSlope == 0) {
                    std::fill(bin, bin + binWidth, static_cast<uint16_t>(binBase)); // an empty bin
                    continue;
                }
                for (uint32_t within = 0; within < binWidth; ++within)
                    bin[within] = static_cast<uint16_t>(binBase + byBinWidth(within * binSlope));
            }
            return LevelMapping::Lookup;
        }
    }
    return MapRange(handle, table, levels, lo, hi, span, lookup, [&](uint32_t o) {
        const uint32_t b = binOf(o * kHistogramBins);
        const uint32_t within = o - byBinWidth(o) * binWidth;
        return base[b] + byBinWidth(within * slope[b]);
    });
}

// Counts the considered words in blocks of 32, for the blocks first .. last (which hold every considered
// word), and hands each block's count to add(block, count), in counters of type Counter.
template <class Counter, class Add>
void CountBlocksIn(const _KrDev* handle, const uint16_t* table, uint32_t first, uint32_t last, bool everyPixel,
                   Add add)
{
    // Neighbouring pixels mostly fall in the same block; interleaved counters keep each increment from
    // waiting for the previous one. Only the blocks in use are cleared and summed. The lanes lie a cache
    // line more than a multiple of 4 KiB apart: at a multiple, a lane's increment of a block would wait
    // for the previous lane's store to that block (loads are matched with earlier stores by the low 12
    // bits of their addresses first).
    constexpr unsigned kLanes = 8;
    Counter lanes[kLanes][kCoarseBlocks + 64 / sizeof(Counter)];
    const uint32_t used = last - first + 1;
    for (auto& lane : lanes)
        std::fill(lane + first, lane + first + used, Counter{0});
    ForEachStatisticsRow(handle, table, [&](const uint16_t* words, const uint32_t* mask, uint32_t count) {
        uint32_t x = 0;
        if (everyPixel) {
            // The usual mask, every entry set: no need to read it.
            for (; x + kLanes <= count; x += kLanes) {
                for (unsigned l = 0; l < kLanes; ++l)
                    ++lanes[l][words[x + l] >> kCoarseShift];
            }
        } else {
            for (; x + kLanes <= count; x += kLanes) {
                for (unsigned l = 0; l < kLanes; ++l)
                    lanes[l][words[x + l] >> kCoarseShift] += mask[x + l] != 0;
            }
        }
        for (; x < count; ++x)
            lanes[0][words[x] >> kCoarseShift] += mask[x] != 0;
    });
    for (uint32_t block = first; block <= last; ++block) {
        uint32_t n = 0;
        for (const auto& lane : lanes)
            n += lane[block];
        add(block, n);
    }
}

// 16-bit counters (half the memory to touch) when no lane can count past 65535: a lane takes an eighth
// of each row and the seven words after its last whole group of eight.
template <class Add>
void CountBlocks(const _KrDev* handle, const uint16_t* table, uint32_t first, uint32_t last, bool everyPixel, Add add)
{
    if (uint64_t{handle->pixelCount} / 8 + uint64_t{handle->height} * 7 <= UINT16_MAX)
        CountBlocksIn<uint16_t>(handle, table, first, last, everyPixel, add);
    else
        CountBlocksIn<uint32_t>(handle, table, first, last, everyPixel, add);
}

} // namespace

std::optional<FrameHistogram> FrameLevelTable(const _KrDev* handle, const uint16_t* table)
{
    const AutoGainLimits limits = GetAutoGainLimits(handle);
    // The words are counted in blocks of 32. The limits are multiples of 1024 and the bins multiples of 32
    // words wide, so each block falls into one bin.
    bool everyPixel = false;
    const SceneRange scene = ConsideredRange(handle, table, &everyPixel);
    if (scene.lo > scene.hi)
        return std::nullopt; // no pixel counted

    const HistogramGrid grid(std::max(limits.low, scene.lo), std::min(limits.high, scene.hi));
    uint64_t bins[kHistogramBins] = {};
    CountBlocks(handle, table, scene.lo >> kCoarseShift, scene.hi >> kCoarseShift, everyPixel,
                [&](uint32_t block, uint32_t n) { bins[grid.BinOf(block << kCoarseShift)] += n; });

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
        return std::nullopt;
    std::optional<FrameHistogram> histogram(std::in_place, FrameHistogram{grid, {}});
    BuildLevelTable(bins, total, kLevelCount, histogram->table);
    return histogram;
}

LevelMapping PrepareHistogram(const _KrDev* handle, const uint16_t* table, WordLookup* lookup, uint16_t* levels)
{
    if (handle->timeBasedAGC && handle->timeBasedTableValid && handle->timeBasedTable) {
        // The recording-wide table from the pre-scan replaces this frame's histogram.
        const AutoGainLimits limits = GetAutoGainLimits(handle);
        const uint32_t lo = std::max(limits.low, handle->timeBasedTableMin);
        const uint32_t hi = std::min(limits.high, handle->timeBasedTableMax);
        return MapThroughLevelTable(handle, table, levels, lo, hi, hi - lo, handle->timeBasedTable.get(), lookup);
    }

    const std::optional<FrameHistogram> histogram = FrameLevelTable(handle, table);
    if (!histogram)
        return LevelMapping::Unchanged;
    const HistogramGrid& grid = histogram->grid;
    return MapThroughLevelTable(handle, table, levels, grid.lo(), grid.hi(), grid.inverted() ? 0 : grid.span(),
                                histogram->table, lookup);
}

bool MapHistogram(const _KrDev* handle, const uint16_t* table, uint16_t* levels)
{
    WordLookup lookup;
    const LevelMapping mapping = PrepareHistogram(handle, table, &lookup, levels);
    ApplyMapping(mapping, handle, table, levels, lookup);
    return mapping != LevelMapping::Unchanged;
}

ManualGain::ManualGain(const _KrDev* handle, uint32_t scale)
    : scale_(scale), top_(scale < kLevelCount ? scale : kTopLevel)
{
    const int32_t k = SettingUnitsPerWord(handle->tempResolution);
    low_ = handle->decodeRangeLow / k;
    span_ = (static_cast<int64_t>(handle->decodeRangeHigh) - handle->decodeRangeLow) / k;
}

bool ManualGain::FillLookup(WordLookup* lookup) const
{
    if (span_ <= 0) {
        // No width: a step at the low end (every word steps up when that lies below 0).
        uint16_t* entries = lookup->Prepare(static_cast<uint32_t>(std::clamp<int64_t>(low_, 0, kWordMax + 1)),
                                            static_cast<uint32_t>(std::clamp<int64_t>(low_, 0, kWordMax + 1)), 2);
        entries[0] = 0;
        entries[1] = static_cast<uint16_t>(top_);
        return true;
    }
    if (low_ < 0)
        return false;
    const auto lo = static_cast<uint32_t>(std::min<int64_t>(low_, kWordMax + 1));
    const auto span = static_cast<uint32_t>(std::min<int64_t>(span_, WordLookup::kCapacity + 1));
    uint16_t* entries = lookup->Prepare(lo, lo + span, span);
    if (!entries)
        return false;
    const ExactDivider divide(span);
    for (uint32_t c = 0; c < span; ++c)
        entries[c] = static_cast<uint16_t>(divide(c * scale_));
    return true;
}

uint32_t ManualGain::Map(uint32_t w) const
{
    if (span_ <= 0)
        return w < low_ ? 0 : top_;
    const int64_t c = std::clamp<int64_t>(static_cast<int64_t>(w) - low_, 0, span_ - 1);
    return static_cast<uint32_t>(c * scale_ / span_);
}

} // namespace korvan
