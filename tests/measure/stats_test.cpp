// Region statistics on caller tables: exact values, tie rules, nearest-rank percentiles, errors.
#include "support/region_builder.h"
#include "korvan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvan::test::Rectangle;

// Resolution 10 makes kelvin one tenth of the word: the mean 5.5 gives 0.55, and the population
// variance of 1..10 is 82.5 / 10 = 8.25.
TEST(RegionStats, SmallTableGivesExactValuesInWordsAndKelvin)
{
    // 1..10 across two rows of five.
    const std::vector<unsigned short> table = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const KrRegion all = Rectangle(0, 0, 4, 1);
    // Nearest rank is max(1, ceil(p * n / 100)) with n = 10. So 0 and 10 give rank 1, 95 gives
    // ceil(9.5) = 10, 100 gives 10, and 33.3 gives ceil(3.33) = 4.
    const double percentiles[] = {0, 10, 95, 100, 33.3};
    double kelvin[5];
    KrRegionStats s{};
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 5, 2, 10, &all, percentiles, 5, kelvin, &s), KR_STATUS_OK);
    EXPECT_EQ(s.pixels, 10u);
    EXPECT_EQ(s.minWord, 1);
    EXPECT_EQ(s.maxWord, 10);
    EXPECT_EQ(s.medianWord, 5); // rank ceil(0.5 * 10) = 5
    EXPECT_DOUBLE_EQ(s.meanWord, 5.5);
    EXPECT_DOUBLE_EQ(s.stdWord, std::sqrt(8.25)); // population
    EXPECT_DOUBLE_EQ(s.meanKelvin, 0.55);
    EXPECT_DOUBLE_EQ(s.stdKelvin, std::sqrt(8.25) / 10);
    EXPECT_DOUBLE_EQ(s.medianKelvin, 0.5);
    EXPECT_DOUBLE_EQ(s.minKelvin, 0.1);
    EXPECT_DOUBLE_EQ(s.maxKelvin, 1.0);
    // Ranks 1, 1, 10, 10, 4.
    EXPECT_DOUBLE_EQ(kelvin[0], 0.1);
    EXPECT_DOUBLE_EQ(kelvin[1], 0.1);
    EXPECT_DOUBLE_EQ(kelvin[2], 1.0);
    EXPECT_DOUBLE_EQ(kelvin[3], 1.0);
    EXPECT_DOUBLE_EQ(kelvin[4], 0.4);
    // Word 1 sits at (0,0) and word 10 at (4,1), the last pixel of the 5-wide table.
    EXPECT_EQ(s.minX, 0u);
    EXPECT_EQ(s.minY, 0u);
    EXPECT_EQ(s.maxX, 4u);
    EXPECT_EQ(s.maxY, 1u);
}

// The minimum must be reported at (2,0), met before (0,1) in row order. The maximum must be at
// (3,1), before (1,2) and (2,2).
TEST(RegionStats, ExtremesOnTiesAreTheFirstInRowOrder)
{
    // Minimum 3 at (2,0) and (0,1); maximum 9 at (3,1), (1,2) and (2,2).
    const std::vector<unsigned short> table = {
        5, 5, 3, 5,
        3, 5, 5, 9,
        5, 9, 9, 5,
    };
    KrRegionStats s{};
    const KrRegion all = Rectangle(0, 0, 3, 2);
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 4, 3, 1, &all, nullptr, 0, nullptr, &s), KR_STATUS_OK);
    EXPECT_EQ(s.minX, 2u);
    EXPECT_EQ(s.minY, 0u);
    EXPECT_EQ(s.maxX, 3u);
    EXPECT_EQ(s.maxY, 1u);
    // In a region starting lower down, the first of the second row wins.
    const KrRegion lower = Rectangle(0, 1, 3, 2);
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 4, 3, 1, &lower, nullptr, 0, nullptr, &s), KR_STATUS_OK);
    EXPECT_EQ(s.minX, 0u);
    EXPECT_EQ(s.minY, 1u);
    // A uniform table of the top word: both extremes at the first pixel.
    const std::vector<unsigned short> top(12, 65535);
    ASSERT_EQ(KrLib_MeasureTableRegion(top.data(), 4, 3, 1, &lower, nullptr, 0, nullptr, &s), KR_STATUS_OK);
    EXPECT_EQ(s.minWord, 65535);
    EXPECT_EQ(s.medianWord, 65535);
    EXPECT_EQ(s.minX + s.minY * 4, 4u);
    EXPECT_EQ(s.maxX + s.maxY * 4, 4u);
    EXPECT_DOUBLE_EQ(s.stdWord, 0.0);
}

// Random tables over the whole word range and over a narrow scene-like range, against a sorted copy.
TEST(RegionStats, PercentilesMatchASortedReference)
{
    // A fixed seed keeps the random tables the same on every run.
    std::mt19937 random(16);
    const unsigned width = 37, height = 23;
    // A spread of 65536 draws words from the whole range. A spread of 300 draws 29000 to 29299, so
    // many words repeat across the 532 region pixels.
    for (unsigned spread : {65536u, 300u}) {
        std::uniform_int_distribution<unsigned> word(0, spread - 1);
        std::vector<unsigned short> table(width * height);
        for (auto& w : table)
            w = static_cast<unsigned short>(word(random) + (spread < 65536 ? 29000 : 0));
        // Columns 3 to 30 and rows 2 to 20, inclusive as in the loops below: 28 * 19 = 532 pixels.
        const KrRegion part = Rectangle(3, 2, 30, 20);
        std::vector<unsigned short> sorted;
        double sum = 0;
        for (int y = 2; y <= 20; ++y)
            for (int x = 3; x <= 30; ++x) {
                sorted.push_back(table[y * width + x]);
                sum += table[y * width + x];
            }
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        double squares = 0;
        // Population variance: the squares are divided by n below, not by n - 1.
        for (auto w : sorted)
            squares += (w - sum / n) * (w - sum / n);

        const double percentiles[] = {0, 1, 25, 50, 75, 90, 95, 99, 99.9, 100};
        double kelvin[10];
        KrRegionStats s{};
        ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), width, height, 100, &part, percentiles, 10, kelvin, &s),
                  KR_STATUS_OK);
        ASSERT_EQ(s.pixels, n);
        // (n + 1) / 2 in integer arithmetic is rank ceil(n / 2), which is 266 for n = 532.
        EXPECT_EQ(s.medianWord, sorted[(n + 1) / 2 - 1]);
        EXPECT_EQ(s.minWord, sorted.front());
        EXPECT_EQ(s.maxWord, sorted.back());
        EXPECT_NEAR(s.meanWord, sum / n, 1e-9);
        EXPECT_NEAR(s.stdWord, std::sqrt(squares / n), 1e-6);
        for (int i = 0; i < 10; ++i) {
            // Same reference rank as in the small test: for n = 532, p = 1 gives ceil(5.32) = 6,
            // and p = 99.9 gives ceil(531.47) = 532, the maximum.
            const size_t rank = std::max<size_t>(1, static_cast<size_t>(std::ceil(percentiles[i] * n / 100)));
            EXPECT_DOUBLE_EQ(kelvin[i], sorted[rank - 1] / 100.0) << "percentile " << percentiles[i];
        }
    }
}

// Every refused call must leave its outputs as they were. The sentinels 12345 in stats.pixels and
// -1 in kelvin[0] are checked after each case.
TEST(RegionStats, BadInputGetsItsStatusAndWritesNothing)
{
    const std::vector<unsigned short> table(16, 7);
    // Rows and columns 0 to 3 cover the whole 4 by 4 table the cases pass.
    const KrRegion good = Rectangle(0, 0, 3, 3);
    // A polygon with the rectangle's two vertices, too few for an area.
    KrRegion tooFew = good;
    tooFew.kind = KR_REGION_POLYGON;
    KrRegion tooMany{};
    tooMany.kind = KR_REGION_POLYGON;
    tooMany.count = KR_REGION_MAX_VERTICES + 1;
    KrRegion line = good;
    line.kind = KR_REGION_LINE;
    KrRegion unknown = good;
    unknown.kind = 9;
    KrRegion pointOfTwo = good;
    pointOfTwo.kind = KR_REGION_POINT;
    // Columns 4 to 9 lie wholly right of the 4-wide table. A region with no pixel in the frame is
    // refused, whereas a partly outside one is clipped.
    const KrRegion outside = Rectangle(4, 0, 9, 9);
    const double badPercentile[] = {100.5};
    const double nanPercentile[] = {std::numeric_limits<double>::quiet_NaN()};
    double kelvin[1] = {-1};

    struct Case {
        const char* what;
        const unsigned short* table;
        unsigned width;
        int resolution;
        const KrRegion* region;
        const double* percentiles;
        unsigned count;
        double* out;
        bool stats;
        unsigned status;
    };
    // The null percentile output case pairs the out-of-range 100.5 with a null output and still
    // expects NULL_POINTER, so the pointer checks come before the value checks.
    const Case cases[] = {
        {"null table", nullptr, 4, 100, &good, nullptr, 0, nullptr, true, KR_STATUS_NULL_POINTER},
        {"null stats", table.data(), 4, 100, &good, nullptr, 0, nullptr, false, KR_STATUS_NULL_POINTER},
        {"null percentiles", table.data(), 4, 100, &good, nullptr, 1, kelvin, true, KR_STATUS_NULL_POINTER},
        {"null percentile output", table.data(), 4, 100, &good, badPercentile, 1, nullptr, true, KR_STATUS_NULL_POINTER},
        {"zero width", table.data(), 0, 100, &good, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"zero resolution", table.data(), 4, 0, &good, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"polygon of two", table.data(), 4, 100, &tooFew, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"polygon of 65", table.data(), 4, 100, &tooMany, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"line as an area", table.data(), 4, 100, &line, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"unknown kind", table.data(), 4, 100, &unknown, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"point of two vertices", table.data(), 4, 100, &pointOfTwo, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"outside the frame", table.data(), 4, 100, &outside, nullptr, 0, nullptr, true, KR_STATUS_INVALID_VALUE},
        {"percentile above 100", table.data(), 4, 100, &good, badPercentile, 1, kelvin, true, KR_STATUS_INVALID_VALUE},
        {"NaN percentile", table.data(), 4, 100, &good, nanPercentile, 1, kelvin, true, KR_STATUS_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        KrRegionStats stats{};
        stats.pixels = 12345;
        // Height is 4 in every case; only the width and the other fields vary.
        EXPECT_EQ(KrLib_MeasureTableRegion(c.table, c.width, 4, c.resolution, c.region, c.percentiles, c.count, c.out,
                                           c.stats ? &stats : nullptr),
                  c.status)
            << c.what;
        EXPECT_EQ(stats.pixels, 12345u) << c.what;
        // kelvin is shared by all cases, so -1 here shows that no case wrote to it.
        EXPECT_EQ(kelvin[0], -1) << c.what;
    }

    // Lines: the same rules, and areas are not lines.
    unsigned pixels = 99;
    double profile[8];
    // The rectangle's corners, columns 5 to 9, become a line's ends that lie wholly right of the
    // table, so no pixel of the line is in the frame.
    const KrRegion offLine = [] {
        KrRegion r = Rectangle(5, 0, 9, 3);
        r.kind = KR_REGION_LINE;
        return r;
    }();
    // An area passed to a line function is refused, just as a line passed as an area is.
    EXPECT_EQ(KrLib_MeasureTableLine(table.data(), 4, 4, 100, &good, profile, 8, &pixels), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_MeasureTableLine(table.data(), 4, 4, 100, &offLine, profile, 8, &pixels), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_MeasureTableLine(table.data(), 4, 4, 100, &line, nullptr, 8, &pixels), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_MeasureTableLine(table.data(), 4, 4, 100, &line, profile, 8, nullptr), KR_STATUS_NULL_POINTER);
    // All four refused profile calls leave pixels at 99.
    EXPECT_EQ(pixels, 99u);
    KrRegionStats stats{};
    stats.pixels = 12345;
    EXPECT_EQ(KrLib_MeasureTableLineStats(table.data(), 4, 4, 100, &good, &stats), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_MeasureTableLineStats(table.data(), 4, 4, 100, &offLine, &stats), KR_STATUS_INVALID_VALUE);
    // Zero resolution is refused, as it is for areas.
    EXPECT_EQ(KrLib_MeasureTableLineStats(table.data(), 4, 4, 0, &line, &stats), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_MeasureTableLineStats(nullptr, 4, 4, 100, &line, &stats), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_MeasureTableLineStats(table.data(), 4, 4, 100, nullptr, &stats), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_MeasureTableLineStats(table.data(), 4, 4, 100, &line, nullptr), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(stats.pixels, 12345u);
}

// A null region must give the same result as the rectangle over the whole 7 by 5 table, for
// statistics and percentiles alike.
TEST(RegionStats, NullRegionIsTheWholeTable)
{
    std::vector<unsigned short> table(7 * 5);
    std::mt19937 random(5);
    for (unsigned short& word : table)
        word = static_cast<unsigned short>(29000 + random() % 2000);
    const double percentiles[] = {10, 90};
    double wholeKelvin[2], rectangleKelvin[2];
    KrRegionStats whole{}, rectangle{};
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 7, 5, 100, nullptr, percentiles, 2, wholeKelvin, &whole),
              KR_STATUS_OK);
    const KrRegion all = Rectangle(0, 0, 6, 4);
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 7, 5, 100, &all, percentiles, 2, rectangleKelvin, &rectangle),
              KR_STATUS_OK);
    EXPECT_EQ(whole.pixels, 35u);
    // Compares every field of the two results in one go, including the extremes' positions.
    EXPECT_EQ(std::memcmp(&whole, &rectangle, sizeof whole), 0);
    EXPECT_EQ(wholeKelvin[0], rectangleKelvin[0]);
    EXPECT_EQ(wholeKelvin[1], rectangleKelvin[1]);
    // The null region's extremes must be the table's own, found here directly.
    const auto [low, high] = std::minmax_element(table.begin(), table.end());
    EXPECT_EQ(whole.minWord, *low);
    EXPECT_EQ(whole.maxWord, *high);
}

// A line's statistics against its own profile, sorted: the extremes' positions are the first along
// the line, which runs here from right to left, against the row order an area would use.
TEST(RegionStats, LineStatsSummariseTheProfileInLineOrder)
{
    // Row 1 of a 6 x 3 table: 7 5 9 5 9 8 from x = 0.
    const std::vector<unsigned short> table = {
        1, 1, 1, 1, 1, 1,
        7, 5, 9, 5, 9, 8,
        1, 1, 1, 1, 1, 1,
    };
    // From (5,1) to (0,1), the line visits row 1 right to left: x = 5, 4, ..., 0.
    KrRegion line{};
    line.kind = KR_REGION_LINE;
    line.count = 2;
    line.x[0] = 5;
    line.y[0] = 1;
    line.x[1] = 0;
    line.y[1] = 1;
    double profile[6];
    unsigned pixels = 0;
    // With resolution 10, the profile reads 0.8 0.9 0.5 0.9 0.5 0.7 in visiting order.
    ASSERT_EQ(KrLib_MeasureTableLine(table.data(), 6, 3, 10, &line, profile, 6, &pixels), KR_STATUS_OK);
    KrRegionStats s{};
    ASSERT_EQ(KrLib_MeasureTableLineStats(table.data(), 6, 3, 10, &line, &s), KR_STATUS_OK);
    std::vector<double> sorted(profile, profile + pixels);
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double k : sorted)
        sum += k;
    EXPECT_EQ(s.pixels, 6u);
    // Sorted, the words run 5 5 7 8 9 9, so the median is 7, or 0.7 kelvin.
    EXPECT_EQ(s.minWord, 5);
    EXPECT_EQ(s.maxWord, 9);
    EXPECT_DOUBLE_EQ(s.minKelvin, sorted.front());
    EXPECT_DOUBLE_EQ(s.maxKelvin, sorted.back());
    EXPECT_DOUBLE_EQ(s.meanKelvin, sum / 6);
    // 7 + 5 + 9 + 5 + 9 + 8 = 43.
    EXPECT_DOUBLE_EQ(s.meanWord, 43.0 / 6);
    EXPECT_DOUBLE_EQ(s.medianKelvin, sorted[2]); // rank ceil(0.5 * 6) = 3
    EXPECT_EQ(s.minX, 3u); // 5 at x = 3 comes before x = 1 from the right
    // 9 is first met at x = 4, before x = 2.
    EXPECT_EQ(s.maxX, 4u);
    EXPECT_EQ(s.minY, 1u);
    EXPECT_EQ(s.maxY, 1u);
    double squares = 0;
    for (double k : sorted)
        squares += (k - sum / 6) * (k - sum / 6);
    // The line's spread is also the population one, taken over its kelvin values.
    EXPECT_NEAR(s.stdKelvin, std::sqrt(squares / 6), 1e-12);
}

} // namespace
