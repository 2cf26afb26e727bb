// Measuring a handle's current temperature table: only between a decode and its finish, and the
// same numbers as the caller-table functions give on a copy of that table.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvan::test::FrameFor;
using korvan::test::MakeReadyHandle;

// A type B camera: its table words are the raw words.
constexpr uint16_t kTypeBProduct = 0x2304;

// Before any decode and after FinishDecode, both measuring calls answer INVALID_STATE. Between
// them, the handle's results must equal those of the table functions run on a copy of the decoded
// table.
TEST(MeasureHandle, WorksOnTheDecodedFrameOnly)
{
    auto owned = MakeReadyHandle(kTypeBProduct);
    ASSERT_TRUE(owned);
    _KrDev* handle = owned.get();
    KrLib_SetNoiseFilter(handle, 0);
    KrRegion rect{};
    rect.kind = KR_REGION_ELLIPSE;
    rect.count = 2;
    rect.x[0] = 10;
    rect.y[0] = 20;
    rect.x[1] = 70;
    rect.y[1] = 90;
    KrRegion line{};
    line.kind = KR_REGION_LINE;
    line.count = 2;
    // Vertex 0 stays at (0,0) from the zero initialiser. The line to (159,119) spans 160 columns
    // and 120 rows, so it visits one pixel per column, 160 in all.
    line.x[1] = 159;
    line.y[1] = 119;
    KrRegionStats stats{};
    double profile[160];
    unsigned pixels = 0;
    EXPECT_EQ(KrLib_MeasureRegion(handle, &rect, nullptr, 0, nullptr, &stats), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_MeasureLine(handle, &line, profile, 160, &pixels), KR_STATUS_INVALID_STATE);

    auto frame = FrameFor(handle);
    // Words run from 29000 to 31999, scattered across the frame by the multiplier 7919, so the
    // region's statistics are not flat.
    for (unsigned i = 0; i < frame.pixelCount(); ++i)
        frame.SetPixelIndex(i, static_cast<uint16_t>(29000 + (i * 7919) % 3000));
    std::vector<unsigned char> out(handle->imageBytes);
    ASSERT_EQ(KrLib_Decode(handle, frame.data(), out.data(), static_cast<unsigned>(out.size()), 0, 1), KR_STATUS_OK);
    // The test reads mode 1's output as the temperature table, one little-endian word per pixel.
    const auto table = korvan::test::LittleEndianWords(out.data(), handle->pixelCount);

    const double percentiles[] = {5, 95};
    double fromHandle[2], fromCopy[2];
    KrRegionStats copyStats{};
    ASSERT_EQ(KrLib_MeasureRegion(handle, &rect, percentiles, 2, fromHandle, &stats), KR_STATUS_OK);
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 160, 120, handle->tempResolution, &rect, percentiles, 2, fromCopy,
                                       &copyStats),
              KR_STATUS_OK);
    // The ellipse's box is 60 by 70 pixels, about pi * 30 * 35 ≈ 3300 pixels, hence more than
    // 3000.
    EXPECT_GT(stats.pixels, 3000u);
    EXPECT_EQ(stats.pixels, copyStats.pixels);
    EXPECT_EQ(stats.medianWord, copyStats.medianWord);
    EXPECT_EQ(stats.meanWord, copyStats.meanWord);
    EXPECT_EQ(stats.maxX, copyStats.maxX);
    EXPECT_EQ(fromHandle[1], fromCopy[1]);
    // Kelvin is the word divided by the resolution. The literal 100 used in the later table calls
    // matches this handle's tempResolution.
    EXPECT_EQ(stats.maxKelvin, stats.maxWord / 100.0);

    ASSERT_EQ(KrLib_MeasureLine(handle, &line, profile, 160, &pixels), KR_STATUS_OK);
    EXPECT_EQ(pixels, 160u);
    // The profile's last entry is the far end, pixel (159,119), at index 119 * 160 + 159.
    EXPECT_EQ(profile[159], table[119 * 160 + 159] / 100.0);

    // The whole frame for a null region, and a line's statistics, as on the copy.
    ASSERT_EQ(KrLib_MeasureRegion(handle, nullptr, nullptr, 0, nullptr, &stats), KR_STATUS_OK);
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), 160, 120, 100, nullptr, nullptr, 0, nullptr, &copyStats),
              KR_STATUS_OK);
    EXPECT_EQ(stats.pixels, 160u * 120u);
    EXPECT_EQ(stats.meanKelvin, copyStats.meanKelvin);
    EXPECT_EQ(stats.maxX, copyStats.maxX);
    ASSERT_EQ(KrLib_MeasureLineStats(handle, &line, &stats), KR_STATUS_OK);
    ASSERT_EQ(KrLib_MeasureTableLineStats(table.data(), 160, 120, 100, &line, &copyStats), KR_STATUS_OK);
    EXPECT_EQ(stats.pixels, 160u);
    EXPECT_EQ(stats.meanKelvin, copyStats.meanKelvin);
    EXPECT_EQ(stats.medianWord, copyStats.medianWord);

    ASSERT_EQ(KrLib_FinishDecode(handle), KR_STATUS_OK);
    // FinishDecode ends the measuring window, so the handle measures nothing again until the next
    // decode. A null handle answers NULL_POINTER.
    EXPECT_EQ(KrLib_MeasureRegion(handle, &rect, nullptr, 0, nullptr, &stats), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_MeasureRegion(nullptr, &rect, nullptr, 0, nullptr, &stats), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_MeasureLine(nullptr, &line, profile, 160, &pixels), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_MeasureLineStats(handle, &line, &stats), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_MeasureLineStats(nullptr, &line, &stats), KR_STATUS_NULL_POINTER);
}

TEST(MeasureHandle, NotReadyHandleAnswers4)
{
    // A handle that is not ready answers DEVICE_NOT_READY, not the INVALID_STATE that a ready
    // handle gives before its first decode.
    auto handle = MakeReadyHandle(kTypeBProduct, {.ready = false});
    ASSERT_TRUE(handle);
    KrRegion point{};
    point.count = 1;
    KrRegionStats stats{};
    EXPECT_EQ(KrLib_MeasureRegion(handle.get(), &point, nullptr, 0, nullptr, &stats), KR_STATUS_DEVICE_NOT_READY);
}

} // namespace
