// Gain control: the exact divider, and the levels of the linear and histogram methods on in-memory tables.
#include "render/gain_control.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using korvan::test::HandlePtr;
using korvan::test::MakeReadyHandle;

TEST(ExactDivider, MatchesIntegerDivision)
{
    std::mt19937 random(5);
    const uint32_t divisors[] = {1, 2, 3, 7, 10, 31, 32, 96, 255, 1000, 1023, 1024, 1025, 2047, 3072, 65535, 65536,
                                 65537, 1u << 20, (1u << 21) - 1, 0x7FFFFFFFu};
    for (uint32_t d : divisors) {
        const korvan::ExactDivider divide(d);
        const uint32_t edges[] = {0, 1, d - 1, d, d + 1, 2 * d - 1, 0x7FFFFFFEu, 0x7FFFFFFFu};
        for (uint32_t n : edges) {
            if (n <= 0x7FFFFFFFu) {
                ASSERT_EQ(divide(n), n / d) << n << " / " << d;
            }
        }
        for (int i = 0; i < 20000; ++i) {
            const uint32_t n = random() & 0x7FFFFFFFu;
            ASSERT_EQ(divide(n), n / d) << n << " / " << d;
        }
    }
}

// A 80 x 60 handle at resolution 100 with default settings; the table is 30000 everywhere unless a case
// changes it.
struct GainCase {
    const char* name;
    bool histogram;
    std::function<void(_KrDev*, std::vector<uint16_t>&)> prepare;
    std::vector<std::pair<unsigned, uint16_t>> expected; // pixel index, level
};

void PrintTo(const GainCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr unsigned kWidth = 80;
unsigned At(unsigned x, unsigned y)
{
    return y * kWidth + x;
}

// The recording-wide level table of a pre-scan: 32 bins of 32 levels each, over 28672 .. 31744.
void SetLinearTimeBasedTable(_KrDev* h)
{
    h->timeBasedTable = korvan::AllocateArray<KrLevelEntry>(korvan::kHistogramBins);
    for (uint32_t b = 0; b < korvan::kHistogramBins; ++b)
        h->timeBasedTable[b] = {32 * b, 32};
    h->timeBasedAGC = 1;
    h->timeBasedTableValid = 1;
    h->timeBasedTableMin = 28672;
    h->timeBasedTableMax = 31744;
}

void SceneFrom29000To31000(_KrDev*, std::vector<uint16_t>& t)
{
    t[At(30, 10)] = 29000;
    t[At(31, 10)] = 31000;
}

const GainCase kGainCases[] = {
    // Linear: level = (w - lo) x 1024 / span, 0 below lo, (span - 1) x 1024 / span from hi up.
    {"linear_scene", false, SceneFrom29000To31000, {{At(30, 10), 0}, {At(31, 10), 1023}, {At(0, 0), 512}}},
    {"linear_uniform_scene_is_black", false, nullptr, {{At(0, 0), 0}, {At(79, 59), 0}}},
    {"linear_masked_pixel_is_mapped_but_not_counted", false,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SceneFrom29000To31000(h, t);
         t[At(5, 5)] = 40000;
         t[At(6, 5)] = 10000;
         h->agcRoiMask[At(5, 5)] = 0;
         h->agcRoiMask[At(6, 5)] = 0;
         h->agcRoiMaskFull = false;
     },
     {{At(5, 5), 1023}, {At(6, 5), 0}, {At(0, 0), 512}}},
    {"linear_reference_strip_is_mapped_but_not_counted", false,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         h->refTempRegion = 20;
         t[At(20, 3)] = 29000;
         t[At(21, 3)] = 31000;
         t[At(0, 5)] = 10000;
         t[At(19, 7)] = 50000;
     },
     {{At(0, 5), 0}, {At(19, 7), 1023}, {At(40, 40), 512}}},
    {"linear_time_based_range", false,
     [](_KrDev* h, std::vector<uint16_t>&) {
         h->timeBasedAGC = 1;
         h->timeBasedRangeValid = 1;
         h->timeBasedMin = 29000;
         h->timeBasedMax = 31000;
     },
     {{At(0, 0), 512}}},
    {"linear_time_based_range_unused_while_off", false,
     [](_KrDev* h, std::vector<uint16_t>&) {
         h->timeBasedRangeValid = 1;
         h->timeBasedMin = 29000;
         h->timeBasedMax = 31000;
     },
     {{At(0, 0), 0}}},
    {"linear_agc_high_clamps_range", false,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SceneFrom29000To31000(h, t);
         h->agcRangeHigh = 30500;
     },
     {{At(0, 0), 682}, {At(31, 10), 1023}}},
    // 6554600 would wrap to 1000 in 16 bits and leave the scene's range alone; it saturates at 65535
    // instead, above the whole scene, and every level is 0.
    {"linear_agc_low_saturates", false,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SceneFrom29000To31000(h, t);
         h->agcRangeLow = 6554600;
     },
     {{At(0, 0), 0}, {At(31, 10), 0}}},
    {"linear_resolution_10_divides_the_limits", false,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         h->tempResolution = 10;
         std::fill(t.begin(), t.end(), uint16_t{3000});
         t[At(30, 10)] = 2900;
         t[At(31, 10)] = 3100;
         h->agcRangeLow = 29500; // 2950 in table units
     },
     {{At(0, 0), 341}, {At(30, 10), 0}}},

    // Ranges wider than the lookup are mapped word by word, with the same formula.
    {"linear_range_wider_than_the_lookup", false,
     [](_KrDev*, std::vector<uint16_t>& t) {
         std::fill(t.begin(), t.end(), uint16_t{32500});
         t[0] = 0;
         t[1] = 65000;
     },
     {{0, 0}, {1, 1023}, {2, 512}}},

    // Histogram: a uniform 30000 scene has lo 29696, hi 30720, span 1024, every pixel in bin 9.
    {"histogram_uniform_scene_with_hot_masked_pixel", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         t[At(1, 0)] = 31000;
         h->agcRoiMask[At(1, 0)] = 0;
         h->agcRoiMaskFull = false;
     },
     {{At(0, 0), 512}, {At(1, 0), 1024}}},
    // A maximum of 65000 puts hi at 65536, which must not wrap: lo 63488, span 2048, bins 8 and 23.
    {"histogram_high_limit_of_65536", true,
     [](_KrDev*, std::vector<uint16_t>& t) {
         for (size_t i = 0; i < t.size(); ++i)
             t[i] = i % 2 ? 65000 : 64000;
     },
     {{0, 0}, {1, 832}}},
    // lo 0, hi 65536, bins 2048 words wide: 0 in bin 0, 65000 in bin 31 at 1512 words into it.
    {"histogram_range_wider_than_the_lookup", true,
     [](_KrDev*, std::vector<uint16_t>& t) {
         for (size_t i = 0; i < t.size(); ++i)
             t[i] = i % 2 ? 65000 : 0;
     },
     {{0, 0}, {1, 890}}},
    // Bin 9 holds all 4800 pixels, above the limit of 1920: it becomes 480, then every bin gains 50.
    {"histogram_window_correction_damps_the_peak", true, [](_KrDev* h, std::vector<uint16_t>&) { h->windowCorrection = 1; },
     {{At(0, 0), 346}}},
    // AGC limits above the whole scene: the range is inverted; a step at lo, from 0 to the top of the table.
    {"histogram_scene_below_agc_low", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         h->agcRangeLow = 35000;
         t[At(1, 0)] = 40000;
         h->agcRoiMask[At(1, 0)] = 0;
         h->agcRoiMaskFull = false;
     },
     {{At(0, 0), 0}, {At(1, 0), 1024}}},
    {"histogram_time_based_table", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SetLinearTimeBasedTable(h);
         t[0] = 20000;
         t[1] = 40000;
     },
     {{0, 0}, {1, 1023}, {2, 442}}},
    // Limits 1428 words apart: the bin is (offset x 32) / span, the place in it offset mod 44.
    {"histogram_time_based_span_of_partial_bins", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SetLinearTimeBasedTable(h);
         h->agcRangeHigh = 30100;
         t[1] = 40000;
     },
     {{0, 933}, {1, 1005}}},
    // Limits 10 words apart: bins narrower than a word take their base level.
    {"histogram_time_based_span_below_32", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SetLinearTimeBasedTable(h);
         h->agcRangeLow = 30000;
         h->agcRangeHigh = 30010;
         const uint16_t words[] = {29999, 30000, 30005, 30009, 30010, 40000};
         std::copy(std::begin(words), std::end(words), t.begin());
     },
     {{0, 0}, {1, 0}, {2, 512}, {3, 896}, {4, 896}, {5, 896}}},
    {"histogram_time_based_inverted_limits", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SetLinearTimeBasedTable(h);
         h->agcRangeLow = 31000;
         h->agcRangeHigh = 30000;
         t[0] = 30999;
         t[1] = 31000;
         t[2] = 29000;
     },
     {{0, 0}, {1, 1024}, {2, 0}}},
    {"histogram_time_based_empty_span", true,
     [](_KrDev* h, std::vector<uint16_t>& t) {
         SetLinearTimeBasedTable(h);
         h->agcRangeLow = 30000;
         h->agcRangeHigh = 30000;
         t[0] = 29999;
     },
     {{0, 0}, {1, 1024}}},
};

class GainMethod : public testing::TestWithParam<GainCase> {};

TEST_P(GainMethod, MapsWordsToLevels)
{
    const GainCase& c = GetParam();
    HandlePtr handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    handle->tempResolution = 100;
    std::vector<uint16_t> table(handle->pixelCount, 30000);
    if (c.prepare)
        c.prepare(handle.get(), table);

    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    if (c.histogram)
        ASSERT_TRUE(korvan::MapHistogram(handle.get(), table.data(), levels));
    else
        korvan::MapLinear(handle.get(), table.data(), levels);
    for (const auto& [index, level] : c.expected)
        EXPECT_EQ(levels[index], level) << "pixel " << index << " word " << table[index];
}

INSTANTIATE_TEST_SUITE_P(Cases, GainMethod, testing::ValuesIn(kGainCases),
                         [](const testing::TestParamInfo<GainCase>& info) { return info.param.name; });

// Every variant of the histogram mapping rises with the word, the degenerate limits included.
TEST(GainMethod, HistogramLevelsRiseWithTheWord)
{
    HandlePtr handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    handle->tempResolution = 100;
    SetLinearTimeBasedTable(handle.get());
    std::vector<uint16_t> table(handle->pixelCount);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint16_t>(29900 + i / 20); // 29900 .. 30139, in order
    const std::pair<int32_t, int32_t> limits[] = {{0, 70315}, {30000, 30010}, {30000, 30031}, {30000, 30000}, {31000, 29000}};
    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    for (const auto& [low, high] : limits) {
        handle->agcRangeLow = low;
        handle->agcRangeHigh = high;
        ASSERT_TRUE(korvan::MapHistogram(handle.get(), table.data(), levels));
        for (size_t i = 1; i < table.size(); ++i)
            ASSERT_LE(levels[i - 1], levels[i]) << "limits " << low << ".." << high << " pixel " << i;
    }
}

TEST(GainMethod, HistogramWithNoCountedPixelKeepsThePreviousLevels)
{
    HandlePtr handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    handle->tempResolution = 100;
    std::vector<uint16_t> table(handle->pixelCount, 30000);
    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    std::fill(levels, levels + handle->pixelCount, uint16_t{77});
    std::fill(handle->agcRoiMask.get(), handle->agcRoiMask.get() + handle->pixelCount, 0u);
    handle->agcRoiMaskFull = false;

    EXPECT_FALSE(korvan::MapHistogram(handle.get(), table.data(), levels));
    EXPECT_EQ(std::vector<uint16_t>(levels, levels + handle->pixelCount), std::vector<uint16_t>(handle->pixelCount, 77));
}

} // namespace
