// Decode settings: defaults, clamps, null handles, the ROI mask, the temperature table and the
// output-mode relations.
#include "render/gain_statistics.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using korvan::test::FrameFor;
using korvan::test::MakeReadyHandle;

// Checks the defaults of a ready handle for product 0x2304: noise filter on with threshold 50, RGB
// order 1, every other switch 0, decode range 28914 to 32114, AGC range 0 to 70315, two footer
// lines, two telemetry lines, telemetry revision 14 and reference region 0.
TEST(DecodeSettings, FreshHandleDefaults)
{
    auto handle = MakeReadyHandle(0x2304);
    _KrDev* h = handle.get();
    EXPECT_EQ(KrLib_GetNoiseFilter(h), 1u);
    EXPECT_EQ(KrLib_GetNoiseFilterThreshold(h), 50);
    EXPECT_EQ(KrLib_GetUndistortion(h), 0u);
    EXPECT_EQ(KrLib_GetUpsideDown(h), 0u);
    EXPECT_EQ(KrLib_GetRGBOrder(h), 1u);
    EXPECT_EQ(KrLib_GetColorizeByRaw(h), 0u);
    EXPECT_EQ(KrLib_GetSubtractionTemp(h), 0u);
    EXPECT_EQ(KrLib_GetCircumferenceCorrection(h), 0u);
    // The window starts at 99, so reading 0 afterwards proves the getter wrote through the
    // pointer.
    unsigned window = 99;
    KrLib_GetWindowCorrection(h, &window);
    EXPECT_EQ(window, 0u);
    int low = 0, high = 0;
    KrLib_GetDecodeRange(h, &low, &high);
    EXPECT_EQ(low, 28914);
    EXPECT_EQ(high, 32114);
    KrLib_GetAGCRange(h, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 70315);
    EXPECT_EQ(KrLib_GetFooterLines(h), 2);
    EXPECT_EQ(KrLib_GetTelemetryDataLines(h), 2);
    EXPECT_EQ(KrLib_GetSupportedTelemetryDataRevision(h), 14);
    EXPECT_EQ(KrLib_GetRefTempRegion(h), 0);

    // A handle of product 0x2320 reports 20, 4 and 3 where the first handle reports 0, 2 and 2, so
    // the reference region, footer lines and telemetry lines follow the product.
    auto typeD = MakeReadyHandle(0x2320);
    EXPECT_EQ(KrLib_GetRefTempRegion(typeD.get()), 20);
    EXPECT_EQ(KrLib_GetFooterLines(typeD.get()), 4);
    EXPECT_EQ(KrLib_GetTelemetryDataLines(typeD.get()), 3);
}

// With a null handle each setter is expected to return without effect, each getter to answer zero,
// getters with out-parameters to leave them untouched, and the calls that return a status to
// answer KR_STATUS_NULL_POINTER.
TEST(DecodeSettings, NullHandleIsHarmless)
{
    // Each starts at 7; the sum of 21 below holds only if no getter wrote through its pointers.
    int low = 7, high = 7;
    unsigned type = 7;
    KrLib_SetCircumferenceCorrection(nullptr, 1);
    KrLib_SetNoiseFilter(nullptr, 1);
    KrLib_SetNoiseFilterThreshold(nullptr, 5);
    KrLib_SetUndistortion(nullptr, 1);
    KrLib_SetWindowCorrection(nullptr, 1, 0);
    KrLib_Priv_EnableRefTemp(nullptr, 0);
    KrLib_SetUpsideDown(nullptr, 1);
    KrLib_SetRGBOrder(nullptr, 0);
    KrLib_SetDecodeRange(nullptr, 1, 2);
    KrLib_SetAGCRange(nullptr, 1, 2);
    KrLib_SetColorizeByRaw(nullptr, 1);
    KrLib_SetSubtractionTemp(nullptr, 1);
    KrLib_GetDecodeRange(nullptr, &low, &high);
    KrLib_GetAGCRange(nullptr, &low, &high);
    KrLib_GetWindowCorrection(nullptr, &type);
    EXPECT_EQ(low + high + static_cast<int>(type), 21);
    // The twelve getters' answers are added into one expression that is expected to be zero.
    EXPECT_EQ(KrLib_GetCircumferenceCorrection(nullptr) + KrLib_GetNoiseFilter(nullptr) +
                  KrLib_GetNoiseFilterThreshold(nullptr) + KrLib_GetUndistortion(nullptr) +
                  KrLib_GetFooterLines(nullptr) + KrLib_GetTelemetryDataLines(nullptr) +
                  KrLib_GetSupportedTelemetryDataRevision(nullptr) + KrLib_GetRefTempRegion(nullptr) +
                  KrLib_GetUpsideDown(nullptr) + KrLib_GetRGBOrder(nullptr) + KrLib_GetColorizeByRaw(nullptr) +
                  KrLib_GetSubtractionTemp(nullptr),
              0u);
    EXPECT_EQ(KrLib_GetLastTempResolution(nullptr), 0);
    unsigned mask = 1;
    unsigned char table[2];
    // The null handle is reported even though the mask and table pointers are valid.
    EXPECT_EQ(KrLib_SetAGCROIMask(nullptr, &mask), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_SetSubtractionTempTable(nullptr, table, 2), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetTempTable(nullptr, table, 2), KR_STATUS_NULL_POINTER);
}

TEST(DecodeSettings, NoiseFilterThresholdClampsToOneToHundred)
{
    auto handle = MakeReadyHandle(0x2304);
    // Each pair is (given, stored): 0 rises to 1, 101 and 65535 fall to 100, and 1, 37 and 100 are
    // kept.
    const std::pair<unsigned short, unsigned short> cases[] = {{0, 1}, {1, 1}, {37, 37}, {100, 100}, {101, 100}, {65535, 100}};
    for (auto [given, stored] : cases) {
        KrLib_SetNoiseFilterThreshold(handle.get(), given);
        EXPECT_EQ(KrLib_GetNoiseFilterThreshold(handle.get()), stored) << "given " << given;
    }
}

TEST(DecodeSettings, RangesAreStoredUncheckedExceptANegativeAgcLow)
{
    auto handle = MakeReadyHandle(0x2304);
    int low = 0, high = 0;
    // A negative AGC low is stored as 0 while the high of 30000 is kept.
    KrLib_SetAGCRange(handle.get(), -500, 30000);
    KrLib_GetAGCRange(handle.get(), &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 30000);
    // The low of 40000 is stored even though it exceeds the high of 30000.
    KrLib_SetAGCRange(handle.get(), 40000, 30000); // inverted is accepted
    KrLib_GetAGCRange(handle.get(), &low, &high);
    EXPECT_EQ(low, 40000);

    // The decode range accepts a negative high without change.
    KrLib_SetDecodeRange(handle.get(), 30000, -5);
    KrLib_GetDecodeRange(handle.get(), &low, &high);
    EXPECT_EQ(low, 30000);
    EXPECT_EQ(high, -5);

    // With the high pointer null, low keeps the 30000 from the previous read.
    KrLib_GetDecodeRange(handle.get(), &low, nullptr); // nothing written without both
    EXPECT_EQ(low, 30000);
}

// The handle of product 0x2301 ignores a request to turn circumference correction on, while the
// handle of product 0x2310 starts with it on and can turn it off.
TEST(DecodeSettings, CircumferenceCorrectionOnlyWhereTheModelOffersIt)
{
    auto typeB = MakeReadyHandle(0x2301);
    KrLib_SetCircumferenceCorrection(typeB.get(), 1);
    EXPECT_EQ(KrLib_GetCircumferenceCorrection(typeB.get()), 0u);
    // The field is read directly, so the getter cannot be hiding a stored 1.
    EXPECT_EQ(typeB->circumferenceCorrection, 0u);

    auto typeA = MakeReadyHandle(0x2310);
    EXPECT_EQ(KrLib_GetCircumferenceCorrection(typeA.get()), 1u);
    KrLib_SetCircumferenceCorrection(typeA.get(), 0);
    EXPECT_EQ(KrLib_GetCircumferenceCorrection(typeA.get()), 0u);
}

TEST(DecodeSettings, SimpleSwitchesRoundTrip)
{
    auto handle = MakeReadyHandle(0x2304);
    _KrDev* h = handle.get();
    KrLib_SetNoiseFilter(h, 0);
    KrLib_SetUndistortion(h, 1);
    KrLib_SetUpsideDown(h, 1);
    KrLib_SetRGBOrder(h, 0);
    KrLib_SetColorizeByRaw(h, 1);
    KrLib_SetSubtractionTemp(h, 1);
    // Only the first argument, 7, can be read back through the getter.
    KrLib_SetWindowCorrection(h, 7, 123);
    KrLib_Priv_EnableRefTemp(h, 0);
    unsigned window = 0;
    KrLib_GetWindowCorrection(h, &window);
    EXPECT_EQ(KrLib_GetNoiseFilter(h), 0u);
    EXPECT_EQ(KrLib_GetUndistortion(h), 1u);
    EXPECT_EQ(KrLib_GetUpsideDown(h), 1u);
    EXPECT_EQ(KrLib_GetRGBOrder(h), 0u);
    EXPECT_EQ(KrLib_GetColorizeByRaw(h), 1u);
    EXPECT_EQ(KrLib_GetSubtractionTemp(h), 1u);
    EXPECT_EQ(window, 7u);
    // There is no getter for this switch here, so the field is checked.
    EXPECT_EQ(h->refTempEnabled, 0u);
}

// The statistics skip reading a mask that keeps every pixel: a mask set through the call must still
// drop its pixels, and a full one set again keep them all.
TEST(AgcRoiMask, StatisticsFollowEachMaskSet)
{
    // Every pixel reads 30000 except the centre one, which reads 40000; the mask drops exactly
    // that pixel.
    auto handle = MakeReadyHandle(0x2301);
    const unsigned n = handle->pixelCount;
    std::vector<uint16_t> table(n, 30000);
    table[n / 2] = 40000;
    std::vector<unsigned> mask(n, 1);
    mask[n / 2] = 0;
    const std::pair<uint32_t, uint32_t> fullRange{30000, 40000};
    bool everyPixel = false;
    // With the default mask, the range covers both values (30000 to 40000), and the flag reports
    // that every pixel counted.
    korvan::SceneRange range = korvan::ConsideredRange(handle.get(), table.data(), &everyPixel);
    EXPECT_EQ(std::make_pair(range.lo, range.hi), fullRange);
    EXPECT_TRUE(everyPixel);

    ASSERT_EQ(KrLib_SetAGCROIMask(handle.get(), mask.data()), KR_STATUS_OK);
    // Once the centre pixel is masked out, lo and hi both fall to 30000 and the flag turns false.
    range = korvan::ConsideredRange(handle.get(), table.data(), &everyPixel);
    EXPECT_EQ(std::make_pair(range.lo, range.hi), std::make_pair(30000u, 30000u));
    EXPECT_FALSE(everyPixel);

    // A mask word of 7 keeps its pixel like 1 does, so the full range and the true flag return;
    // this also shows the flag is worked out again after each set.
    mask[n / 2] = 7;
    ASSERT_EQ(KrLib_SetAGCROIMask(handle.get(), mask.data()), KR_STATUS_OK);
    range = korvan::ConsideredRange(handle.get(), table.data(), &everyPixel);
    EXPECT_EQ(std::make_pair(range.lo, range.hi), fullRange);
    EXPECT_TRUE(everyPixel);
}

// A mask of all zeros is refused and the stored mask is kept; any other mask is stored as given; a
// null mask and a handle with no pixels are refused.
TEST(AgcRoiMask, RefusesAnEmptyMaskAndCopiesAnyOther)
{
    auto handle = MakeReadyHandle(0x2301);
    const unsigned n = handle->pixelCount;
    std::vector<unsigned> mask(n, 0);

    EXPECT_EQ(KrLib_SetAGCROIMask(handle.get(), mask.data()), KR_STATUS_INVALID_VALUE);
    // The stored mask is still all ones after the refused call.
    EXPECT_EQ(std::vector<uint32_t>(handle->agcRoiMask.get(), handle->agcRoiMask.get() + n), std::vector<uint32_t>(n, 1));

    mask[n - 1] = 5;
    EXPECT_EQ(KrLib_SetAGCROIMask(handle.get(), mask.data()), KR_STATUS_OK);
    // The 5 is stored as 5, not turned into 1.
    EXPECT_EQ(std::vector<uint32_t>(handle->agcRoiMask.get(), handle->agcRoiMask.get() + n), mask);

    EXPECT_EQ(KrLib_SetAGCROIMask(handle.get(), nullptr), KR_STATUS_NULL_POINTER);

    auto unconfigured = MakeReadyHandle(0x2301);
    // With a pixel count of 0, even a mask that has a nonzero word is refused.
    unconfigured->pixelCount = 0;
    EXPECT_EQ(KrLib_SetAGCROIMask(unconfigured.get(), mask.data()), KR_STATUS_INVALID_VALUE);
}

TEST(TempTable, SizeIsCheckedBeforeTheFrameState)
{
    auto handle = MakeReadyHandle(0x2301);
    const unsigned bytes = handle->imageBytes;
    std::vector<unsigned char> out(bytes);
    // No frame has been decoded yet, so a valid buffer of the right size gets KR_STATUS_NOT_YET.
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), out.data(), bytes), KR_STATUS_NOT_YET);
    // The null buffer is reported as a null pointer even though no frame has been decoded.
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), nullptr, bytes), KR_STATUS_NULL_POINTER);

    // The raw frame's image words are all 30000.
    auto frame = FrameFor(handle.get()).FillImage(30000);
    ASSERT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), bytes, 0, 0), KR_STATUS_OK);
    // Once a frame is decoded, a buffer one byte short is refused, and the exact size is accepted.
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), out.data(), bytes - 1), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), out.data(), bytes), KR_STATUS_OK);

    // FinishDecode ends the frame, so the table can no longer be read.
    ASSERT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), out.data(), bytes), KR_STATUS_NOT_YET);
}

TEST(SubtractionTable, SizeCheckAndSwitchingOffDiscardsIt)
{
    auto handle = MakeReadyHandle(0x2301);
    std::vector<unsigned char> table(handle->imageBytes, 1);
    // A table one byte short is refused and nothing is stored.
    EXPECT_EQ(KrLib_SetSubtractionTempTable(handle.get(), table.data(), handle->imageBytes - 1), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(handle->subtractionTable.get(), nullptr);
    EXPECT_EQ(KrLib_SetSubtractionTempTable(handle.get(), nullptr, handle->imageBytes), KR_STATUS_NULL_POINTER);

    EXPECT_EQ(KrLib_SetSubtractionTempTable(handle.get(), table.data(), handle->imageBytes), KR_STATUS_OK);
    EXPECT_EQ(handle->subtractionTableSet, 1u);
    KrLib_SetSubtractionTemp(handle.get(), 1);
    // Switching subtraction off discards the stored table and clears its flag, even though it was
    // just switched on.
    KrLib_SetSubtractionTemp(handle.get(), 0);
    EXPECT_EQ(handle->subtractionTable.get(), nullptr);
    EXPECT_EQ(handle->subtractionTableSet, 0u);

    auto unconfigured = MakeReadyHandle(0x2301);
    unconfigured->imageBytes = 0;
    // With no image size, the handle answers KR_STATUS_INVALID_STATE.
    EXPECT_EQ(KrLib_SetSubtractionTempTable(unconfigured.get(), table.data(), 2), KR_STATUS_INVALID_STATE);
}

// One output mode together with the manual, non-linear and linear variants expected for it.
struct ModeCase {
    int mode;
    unsigned manual;
    unsigned nonLinear;
    unsigned linear;
};

// Each mode from 10 to 12, 40 to 42, 50 to 52 and 80 to 82 maps to its group's base, base + 1 and
// base + 2 (for example, 52 gives 50, 51 and 52); the other modes listed give none for all three.
TEST(OutputModes, VariantsOfImageModesOnly)
{
    // Expected wherever a mode has no variant.
    constexpr unsigned none = 0xFFFFFFFF;
    const ModeCase cases[] = {
        {10, 10, 11, 12}, {12, 10, 11, 12}, {40, 40, 41, 42}, {52, 50, 51, 52}, {81, 80, 81, 82}, {82, 80, 81, 82},
        {0, none, none, none}, {1, none, none, none}, {9, none, none, none}, {13, none, none, none},
        {19, none, none, none}, {83, none, none, none}, {90, none, none, none}, {-10, none, none, none},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(KrLib_GetManualGainType(c.mode), c.manual) << "mode " << c.mode;
        EXPECT_EQ(KrLib_GetNonLinearAutoGainType(c.mode), c.nonLinear) << "mode " << c.mode;
        // The auto gain variant is expected to equal the non-linear one.
        EXPECT_EQ(KrLib_GetAutoGainType(c.mode), c.nonLinear) << "mode " << c.mode;
        EXPECT_EQ(KrLib_GetLinearAutoGainType(c.mode), c.linear) << "mode " << c.mode;
    }
}

} // namespace
