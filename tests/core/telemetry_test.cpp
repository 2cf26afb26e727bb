// The telemetry reader against the documented byte layout of a raw frame.
#include "core/telemetry.h"
#include "support/frame_builder.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using korvan::Telemetry;
using korvan::test::FrameBuilder;

TEST(Telemetry, ReadsBigEndianWordsAndLowWordFirstPairs)
{
    FrameBuilder frame(80, 60, 4);
    unsigned char* t = frame.telemetry();
    // TIME at offset 2 as bytes b0 b1 b2 b3 = (b2 << 24) + (b3 << 16) + (b0 << 8) + b1.
    const unsigned char time[4] = {0x12, 0x34, 0x56, 0x78};
    std::copy(time, time + 4, t + 2);
    t[48] = 0x75; // FPAT 0x7530 = 30000
    t[49] = 0x30;

    Telemetry telemetry(t);
    EXPECT_EQ(telemetry.time(), 0x56781234u);
    EXPECT_EQ(telemetry.fpaTemp(), 30000u);
}

TEST(Telemetry, ReadsEveryFieldTheBuilderWrites)
{
    FrameBuilder frame(160, 120, 2);
    frame.SetRevision(14)
        .SetTime(123456789)
        .SetStatus(0x00010000)
        .SetFfcState(3)
        .SetFpaTemp(30123)
        .SetHousingTemp(30456)
        .SetFpaTempAtFfc(29987)
        .SetTimeAtFfc(70000)
        .SetHousingTempAtFfc(30001)
        .SetResolutionFlag(0);

    Telemetry telemetry(frame.telemetry());
    EXPECT_EQ(telemetry.revision(), 14);
    EXPECT_EQ(telemetry.time(), 123456789u);
    EXPECT_EQ(telemetry.status(), 0x00010030u); // FCS 3 lands in bits 4-5 of the low-order word
    EXPECT_EQ(telemetry.ffcState(), 3u);
    EXPECT_EQ(telemetry.fpaTemp(), 30123);
    EXPECT_EQ(telemetry.housingTemp(), 30456);
    EXPECT_EQ(telemetry.fpaTempAtFfc(), 29987);
    EXPECT_EQ(telemetry.timeAtFfc(), 70000u);
    EXPECT_EQ(telemetry.housingTempAtFfc(), 30001);
    EXPECT_FALSE(telemetry.highResolution());
    frame.SetResolutionFlag(0x0100); // only compared with zero, so either byte counts
    EXPECT_TRUE(Telemetry(frame.telemetry()).highResolution());
}

// The public record: every field from a whole frame through a handle of its model, and from the block
// alone without a handle.
TEST(Telemetry, PublicRecordHoldsEveryFieldFromAFrameOrItsBlock)
{
    auto handle = korvan::test::MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    FrameBuilder frame = korvan::test::FrameFor(handle.get());
    frame.SetTime(0x01020304)
        .SetStatus(0x00050000)
        .SetFfcState(2)
        .SetFpaTemp(30123)
        .SetHousingTemp(30456)
        .SetFpaTempAtFfc(29987)
        .SetTimeAtFfc(70000)
        .SetHousingTempAtFfc(30001)
        .SetResolutionFlag(1);

    KrTelemetry fromFrame{};
    KrTelemetry fromBlock{};
    ASSERT_EQ(KrLib_ReadTelemetry(handle.get(), frame.data(), &fromFrame), KR_STATUS_OK);
    ASSERT_EQ(KrLib_ReadTelemetry(nullptr, frame.telemetry(), &fromBlock), KR_STATUS_OK);
    for (const KrTelemetry& t : {fromFrame, fromBlock}) {
        EXPECT_EQ(t.revision, 14u);
        EXPECT_EQ(t.time, 0x01020304u);
        EXPECT_EQ(t.status, 0x00050020u);
        EXPECT_EQ(t.ffcState, 2u);
        EXPECT_EQ(t.fpaTemp, 30123u);
        EXPECT_EQ(t.housingTemp, 30456u);
        EXPECT_EQ(t.fpaTempAtFfc, 29987u);
        EXPECT_EQ(t.timeAtFfc, 70000u);
        EXPECT_EQ(t.housingTempAtFfc, 30001u);
        EXPECT_EQ(t.highResolution, 1u);
        for (unsigned word : t.reserved)
            EXPECT_EQ(word, 0u);
    }

    KrTelemetry untouched{};
    untouched.time = 7;
    _KrDev* bare = nullptr; // no model applied: no geometry to find the block by
    ASSERT_EQ(KrLib_CreateWithoutConnect(&bare), KR_STATUS_OK);
    korvan::test::HandlePtr modelless(bare);
    EXPECT_EQ(KrLib_ReadTelemetry(modelless.get(), frame.data(), &untouched), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_ReadTelemetry(handle.get(), nullptr, &untouched), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_ReadTelemetry(handle.get(), frame.data(), nullptr), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(untouched.time, 7u);
}

} // namespace
