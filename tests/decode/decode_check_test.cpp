// The decode check, the end of a frame's decoding and the location of its telemetry.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

namespace {

using korvan::test::FrameFor;
using korvan::test::MakeReadyHandle;

// Each parameter is a product ID whose frames carry telemetry revision 14.
class RevisionFourteenResolution : public ::testing::TestWithParam<uint16_t> {};

// The flag lies at offset 418: in the third telemetry line at width 80, the second at width 160.
TEST_P(RevisionFourteenResolution, FollowsEachFramesFlag)
{
    auto handle = MakeReadyHandle(GetParam());
    auto frame = FrameFor(handle.get());
    // Zero is what the getter reports before any frame has been checked.
    EXPECT_EQ(KrLib_GetLastTempResolution(handle.get()), 0); // unknown until the first frame

    // Pairs of a flag word and the resolution it must give: zero gives 10 and any nonzero value
    // gives 100, including 0x8000 where only the high bit is set; the repeated 0 shows the value
    // falls back after a 1.
    for (auto [flag, resolution] : {std::pair{0, 10}, std::pair{1, 100}, std::pair{0, 10}, std::pair{0x8000, 100}}) {
        frame.SetResolutionFlag(static_cast<uint16_t>(flag));
        // Only DecodeCheck runs, with no decode, so the check by itself updates the last
        // resolution.
        EXPECT_EQ(KrLib_DecodeCheck(handle.get(), frame.data()), KR_STATUS_OK);
        EXPECT_EQ(KrLib_GetLastTempResolution(handle.get()), resolution) << "flag " << flag;
    }
}

// Offset 418 is row 2, the third line, at width 80 (418 = 2 × 160 + 98) and row 1, the second
// line, at width 160 (418 = 1 × 320 + 98).
INSTANTIATE_TEST_SUITE_P(Widths, RevisionFourteenResolution, ::testing::Values(0x2301, 0x2304));

TEST(DecodeCheck, RefusesAnotherRevisionAndKeepsTheResolution)
{
    auto handle = MakeReadyHandle(0x2304);
    auto frame = FrameFor(handle.get()).SetResolutionFlag(0);
    ASSERT_EQ(KrLib_DecodeCheck(handle.get(), frame.data()), KR_STATUS_OK);

    // A revision 9 frame is refused for this model, even with a flag meaning 100, and the 10 from
    // the earlier frame stays.
    frame.SetRevision(9).SetResolutionFlag(1);
    EXPECT_EQ(KrLib_DecodeCheck(handle.get(), frame.data()), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_GetLastTempResolution(handle.get()), 10);
}

TEST(DecodeCheck, RevisionsNineAndTenNeedTheModelsResolution)
{
    auto typeA = MakeReadyHandle(0x2310); // revision 9, resolution 100 from the model table
    EXPECT_EQ(KrLib_DecodeCheck(typeA.get(), FrameFor(typeA.get()).data()), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetLastTempResolution(typeA.get()), 100);

    // With no resolution from the model, a revision 9 frame cannot be checked, so the check
    // answers INVALID_STATE.
    auto foreign = MakeReadyHandle(0x2310, {.vendorId = 0x1234}); // fallback row: revision 9, no resolution
    EXPECT_EQ(KrLib_DecodeCheck(foreign.get(), FrameFor(foreign.get()).data()), KR_STATUS_INVALID_STATE);
}

TEST(DecodeCheck, OpeningOrder)
{
    auto notReady = MakeReadyHandle(0x2301, {.ready = false});
    auto frame = FrameFor(notReady.get());
    // The expected order is a null handle first, then readiness, then a null frame, so a not-ready
    // handle answers not-ready even when the frame is null.
    EXPECT_EQ(KrLib_DecodeCheck(nullptr, frame.data()), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_DecodeCheck(notReady.get(), frame.data()), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_DecodeCheck(notReady.get(), nullptr), KR_STATUS_DEVICE_NOT_READY);

    auto ready = MakeReadyHandle(0x2301);
    EXPECT_EQ(KrLib_DecodeCheck(ready.get(), nullptr), KR_STATUS_NULL_POINTER);
}

TEST(FinishDecode, EndsTheFrameOnAnyHandle)
{
    // Only a null handle fails; a not-ready handle still finishes, and decoded ends at zero
    // whether or not it was set.
    EXPECT_EQ(KrLib_FinishDecode(nullptr), KR_STATUS_NULL_POINTER);
    auto handle = MakeReadyHandle(0x2301, {.ready = false});
    EXPECT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
    EXPECT_EQ(handle->decoded, 0u);
    handle->decoded = 1;
    EXPECT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
    EXPECT_EQ(handle->decoded, 0u);
}

TEST(GetTelemetryData, PointsBehindTheImage)
{
    auto handle = MakeReadyHandle(0x2304);
    auto frame = FrameFor(handle.get());
    // For 0x2304 the telemetry begins 38400 bytes in, the size of a 160 × 120 image at 2 bytes a
    // pixel.
    EXPECT_EQ(KrLib_GetTelemetryData(handle.get(), frame.data()), frame.data() + 38400);
    EXPECT_EQ(KrLib_GetTelemetryData(nullptr, frame.data()), nullptr);
    EXPECT_EQ(KrLib_GetTelemetryData(handle.get(), nullptr), nullptr);
}

} // namespace
