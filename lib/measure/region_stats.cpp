// Region statistics in one pass over the region's spans, then a histogram selection for the median
// and percentiles: when the region's words span at most kDirectRange values (any thermal scene at
// hundredths of a kelvin but the widest), one counting pass over them; otherwise a two-level count,
// high bytes first, then the low bytes of the bin that holds a rank. No sort and no allocation.
#include "measure/region_stats.h"

#include "measure/region_shape.h"

#include <algorithm>
#include <cmath>

namespace korvan::measure {
namespace {

using WideUnsigned = unsigned __int128;

// Word spans up to this many values are counted directly (16 KiB of counts on the stack).
constexpr uint32_t kDirectRange = 4096;

struct Sums {
    uint64_t pixels = 0;
    uint64_t sum = 0;
    WideUnsigned sumSquares = 0;
    uint16_t minWord = 0xFFFF, maxWord = 0;
    uint32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Adds one span; the loop over minimum, maximum and sums has no branches so it vectorises, and the
// first position of a new extreme is looked for only when the span holds one.
void AddSpan(const uint16_t* row, uint32_t y, Span span, Sums& sums)
{
    const uint16_t* words = row + span.x0;
    const uint32_t n = span.x1 - span.x0 + 1;
    uint16_t lo = 0xFFFF, hi = 0;
    uint64_t sum = 0, squares = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = words[i];
        lo = std::min<uint16_t>(lo, static_cast<uint16_t>(w));
        hi = std::max<uint16_t>(hi, static_cast<uint16_t>(w));
        sum += w;
        squares += uint64_t{w} * w;
    }
    if (lo < sums.minWord || sums.pixels == 0) {
        sums.minWord = lo;
        sums.minX = span.x0 + static_cast<uint32_t>(std::find(words, words + n, lo) - words);
        sums.minY = y;
    }
    if (hi > sums.maxWord || sums.pixels == 0) {
        sums.maxWord = hi;
        sums.maxX = span.x0 + static_cast<uint32_t>(std::find(words, words + n, hi) - words);
        sums.maxY = y;
    }
    sums.pixels += n;
    sums.sum += sum;
    sums.sumSquares += squares;
}

// Nearest rank of percentile p among n pixels: max(1, ceil(p n / 100)). p n is exact for whole p.
uint64_t NearestRank(double p, uint64_t n)
{
    const double rank = std::ceil(p * static_cast<double>(n) / 100.0);
    return std::clamp<uint64_t>(static_cast<uint64_t>(rank), 1, n);
}

// Finds the word of a rank among the pixels' words, counting them once on the first question.
// forEachWord(count) calls count(word) for every pixel.
template <class ForEachWord>
class Selector {
public:
    Selector(ForEachWord forEachWord, const Sums& sums) : forEachWord_(forEachWord), sums_(sums) {}

    // The word of the given rank (1-based) in ascending order.
    uint16_t WordOfRank(uint64_t rank)
    {
        const uint32_t range = uint32_t{sums_.maxWord} - sums_.minWord + 1;
        return range <= kDirectRange ? DirectWordOfRank(rank, range) : TwoLevelWordOfRank(rank);
    }

private:
    uint16_t DirectWordOfRank(uint64_t rank, uint32_t range)
    {
        if (!counted_) {
            std::fill(counts_, counts_ + range, 0u);
            const uint32_t base = sums_.minWord;
            forEachWord_([&](uint32_t w) { ++counts_[w - base]; });
            counted_ = true;
        }
        uint64_t below = 0;
        uint32_t i = 0;
        while (below + counts_[i] < rank)
            below += counts_[i++];
        return static_cast<uint16_t>(sums_.minWord + i);
    }

    // counts_[0..255] hold the high bytes, counts_[256..511] the low bytes of one high byte.
    uint16_t TwoLevelWordOfRank(uint64_t rank)
    {
        uint32_t* high = counts_;
        uint32_t* low = counts_ + 256;
        if (!counted_) {
            std::fill(high, high + 256, 0u);
            forEachWord_([&](uint32_t w) { ++high[w >> 8]; });
            counted_ = true;
        }
        uint64_t below = 0;
        uint32_t bin = 0;
        while (below + high[bin] < rank)
            below += high[bin++];
        if (bin != lowBin_) {
            std::fill(low, low + 256, 0u);
            forEachWord_([&](uint32_t w) {
                if ((w >> 8) == bin)
                    ++low[w & 0xFF];
            });
            lowBin_ = bin;
        }
        uint32_t i = 0;
        while (below + low[i] < rank)
            below += low[i++];
        return static_cast<uint16_t>(bin << 8 | i);
    }

    ForEachWord forEachWord_;
    const Sums& sums_;
    bool counted_ = false;
    uint32_t lowBin_ = 256; // none yet
    uint32_t counts_[kDirectRange];
};

// The statistics every measurement reports, from the sums and the rank selector.
template <class ForEachWord>
KrRegionStats StatsOf(const Sums& sums, int resolutionPerKelvin, Selector<ForEachWord>& selector)
{
    const double n = static_cast<double>(sums.pixels);
    const double resolution = resolutionPerKelvin;
    // n * sum of squares - sum^2 is exact in 128 bits; the variance is that over n^2.
    const WideUnsigned spread = sums.sumSquares * sums.pixels - static_cast<WideUnsigned>(sums.sum) * sums.sum;
    KrRegionStats out{};
    out.pixels = static_cast<unsigned int>(sums.pixels);
    out.minX = sums.minX;
    out.minY = sums.minY;
    out.maxX = sums.maxX;
    out.maxY = sums.maxY;
    out.minWord = sums.minWord;
    out.maxWord = sums.maxWord;
    out.medianWord = selector.WordOfRank(NearestRank(50.0, sums.pixels));
    out.meanWord = static_cast<double>(sums.sum) / n;
    out.stdWord = std::sqrt(static_cast<double>(spread)) / n;
    out.minKelvin = out.minWord / resolution;
    out.maxKelvin = out.maxWord / resolution;
    // One rounding: the exact sum over n words of 1/resolution K.
    out.meanKelvin = static_cast<double>(sums.sum) / (n * resolution);
    out.stdKelvin = out.stdWord / resolution;
    out.medianKelvin = out.medianWord / resolution;
    return out;
}

bool ValidTable(const TableView& table)
{
    return table.width > 0 && table.height > 0 && table.resolution > 0;
}

} // namespace

unsigned int MeasureRegion(const TableView& table, const KrRegion* region, const double* percentiles,
                           unsigned int count, double* percentileKelvin, KrRegionStats* stats)
{
    if (!table.words || !stats || (count > 0 && (!percentiles || !percentileKelvin)))
        return KR_STATUS_NULL_POINTER;
    if (!ValidTable(table))
        return KR_STATUS_INVALID_VALUE;
    for (unsigned int i = 0; i < count; ++i)
        if (!(percentiles[i] >= 0.0 && percentiles[i] <= 100.0))
            return KR_STATUS_INVALID_VALUE;
    KrRegion whole{};
    if (!region) {
        whole.kind = KR_REGION_RECTANGLE;
        whole.count = 2;
        whole.x[1] = static_cast<int>(table.width - 1);
        whole.y[1] = static_cast<int>(table.height - 1);
        region = &whole;
    }
    AreaShape shape;
    if (!shape.Prepare(*region, table.width, table.height))
        return KR_STATUS_INVALID_VALUE;

    Sums sums;
    ForEachSpan(shape, [&](uint32_t y, Span span) { AddSpan(table.words + size_t{y} * table.width, y, span, sums); });
    if (sums.pixels == 0)
        return KR_STATUS_INVALID_VALUE;

    auto forEachWord = [&](auto count) {
        ForEachSpan(shape, [&](uint32_t y, Span span) {
            const uint16_t* row = table.words + size_t{y} * table.width;
            for (uint32_t x = span.x0; x <= span.x1; ++x)
                count(row[x]);
        });
    };
    Selector selector(forEachWord, sums);
    const KrRegionStats out = StatsOf(sums, table.resolution, selector);
    for (unsigned int i = 0; i < count; ++i)
        percentileKelvin[i] = selector.WordOfRank(NearestRank(percentiles[i], sums.pixels)) / static_cast<double>(table.resolution);
    *stats = out;
    return KR_STATUS_OK;
}

unsigned int MeasureLine(const TableView& table, const KrRegion* line, double* kelvin, unsigned int capacity,
                         unsigned int* pixels)
{
    if (!table.words || !line || !pixels || (!kelvin && capacity > 0))
        return KR_STATUS_NULL_POINTER;
    if (!ValidTable(table))
        return KR_STATUS_INVALID_VALUE;
    LinePixels path;
    if (!path.Prepare(*line, table.width, table.height))
        return KR_STATUS_INVALID_VALUE;
    const uint32_t total = path.count();
    if (total == 0)
        return KR_STATUS_INVALID_VALUE;
    *pixels = total;
    if (capacity < total)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    const double resolution = table.resolution;
    unsigned int i = 0;
    path.ForEach([&](uint32_t x, uint32_t y) { kelvin[i++] = table.words[size_t{y} * table.width + x] / resolution; });
    return KR_STATUS_OK;
}

unsigned int MeasureLineStats(const TableView& table, const KrRegion* line, KrRegionStats* stats)
{
    if (!table.words || !line || !stats)
        return KR_STATUS_NULL_POINTER;
    if (!ValidTable(table))
        return KR_STATUS_INVALID_VALUE;
    LinePixels path;
    if (!path.Prepare(*line, table.width, table.height) || path.count() == 0)
        return KR_STATUS_INVALID_VALUE;

    // Pixel by pixel in the line's order, so the first extreme along the line is kept.
    Sums sums;
    path.ForEach([&](uint32_t x, uint32_t y) {
        const uint16_t w = table.words[size_t{y} * table.width + x];
        if (sums.pixels == 0 || w < sums.minWord) {
            sums.minWord = w;
            sums.minX = x;
            sums.minY = y;
        }
        if (sums.pixels == 0 || w > sums.maxWord) {
            sums.maxWord = w;
            sums.maxX = x;
            sums.maxY = y;
        }
        ++sums.pixels;
        sums.sum += w;
        sums.sumSquares += uint64_t{w} * w;
    });
    auto forEachWord = [&](auto count) {
        path.ForEach([&](uint32_t x, uint32_t y) { count(table.words[size_t{y} * table.width + x]); });
    };
    Selector selector(forEachWord, sums);
    *stats = StatsOf(sums, table.resolution, selector);
    return KR_STATUS_OK;
}

} // namespace korvan::measure
