// Region statistics in one pass over the region's spans, plus a two-level histogram selection for
// the median and percentiles: a count of high bytes finds the rank's 256-word bin, one more pass
// over the spans counts the low bytes inside it. No sort and no allocation.
#include "measure/region_stats.h"

#include "measure/region_shape.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace korvan::measure {
namespace {

using WideUnsigned = unsigned __int128;

struct Sums {
    uint64_t pixels = 0;
    uint64_t sum = 0;
    WideUnsigned sumSquares = 0;
    uint16_t minWord = 0xFFFF, maxWord = 0;
    uint32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint32_t highCounts[256] = {};
};

// Counting into four interleaved histograms keeps runs of equal bytes, common in a thermal scene,
// from waiting on each other's increments.
struct HighByteCounter {
    uint32_t counts[4][256] = {};
    void Add(const uint16_t* words, uint32_t n)
    {
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++counts[0][words[i] >> 8];
            ++counts[1][words[i + 1] >> 8];
            ++counts[2][words[i + 2] >> 8];
            ++counts[3][words[i + 3] >> 8];
        }
        for (; i < n; ++i)
            ++counts[0][words[i] >> 8];
    }
    void MergeInto(uint32_t* total) const
    {
        for (unsigned b = 0; b < 256; ++b)
            total[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
    }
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

class Selector {
public:
    Selector(const TableView& table, const AreaShape& shape, const uint32_t* highCounts)
        : table_(table), shape_(shape), highCounts_(highCounts)
    {
    }

    // The word of the given rank (1-based) in ascending order.
    uint16_t WordOfRank(uint64_t rank)
    {
        uint64_t below = 0;
        unsigned bin = 0;
        while (below + highCounts_[bin] < rank)
            below += highCounts_[bin++];
        if (bin != lowBin_)
            CountLowBytes(bin);
        unsigned low = 0;
        while (below + lowCounts_[low] < rank)
            below += lowCounts_[low++];
        return static_cast<uint16_t>(bin << 8 | low);
    }

private:
    void CountLowBytes(unsigned bin)
    {
        std::fill(std::begin(lowCounts_), std::end(lowCounts_), 0u);
        ForEachSpan(shape_, [&](uint32_t y, Span span) {
            const uint16_t* row = table_.words + size_t{y} * table_.width;
            for (uint32_t x = span.x0; x <= span.x1; ++x)
                if ((row[x] >> 8) == bin)
                    ++lowCounts_[row[x] & 0xFF];
        });
        lowBin_ = bin;
    }

    const TableView& table_;
    const AreaShape& shape_;
    const uint32_t* highCounts_;
    unsigned lowBin_ = 256; // none yet
    uint32_t lowCounts_[256] = {};
};

bool ValidTable(const TableView& table)
{
    return table.width > 0 && table.height > 0 && table.resolution > 0;
}

} // namespace

unsigned int MeasureRegion(const TableView& table, const KrRegion* region, const double* percentiles,
                           unsigned int count, double* percentileKelvin, KrRegionStats* stats)
{
    if (!table.words || !region || !stats || (count > 0 && (!percentiles || !percentileKelvin)))
        return KR_STATUS_NULL_POINTER;
    if (!ValidTable(table))
        return KR_STATUS_INVALID_VALUE;
    for (unsigned int i = 0; i < count; ++i)
        if (!(percentiles[i] >= 0.0 && percentiles[i] <= 100.0))
            return KR_STATUS_INVALID_VALUE;
    AreaShape shape;
    if (!shape.Prepare(*region, table.width, table.height))
        return KR_STATUS_INVALID_VALUE;

    Sums sums;
    HighByteCounter high;
    ForEachSpan(shape, [&](uint32_t y, Span span) {
        const uint16_t* row = table.words + size_t{y} * table.width;
        AddSpan(row, y, span, sums);
        high.Add(row + span.x0, span.x1 - span.x0 + 1);
    });
    if (sums.pixels == 0)
        return KR_STATUS_INVALID_VALUE;
    high.MergeInto(sums.highCounts);

    const double n = static_cast<double>(sums.pixels);
    const double resolution = table.resolution;
    // n * sum of squares - sum^2 is exact in 128 bits; the variance is that over n^2.
    const WideUnsigned spread = sums.sumSquares * sums.pixels - static_cast<WideUnsigned>(sums.sum) * sums.sum;
    Selector selector(table, shape, sums.highCounts);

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
    out.meanKelvin = out.meanWord / resolution;
    out.stdKelvin = out.stdWord / resolution;
    out.medianKelvin = out.medianWord / resolution;
    for (unsigned int i = 0; i < count; ++i)
        percentileKelvin[i] = selector.WordOfRank(NearestRank(percentiles[i], sums.pixels)) / resolution;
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

} // namespace korvan::measure
