// The telemetry reader against the documented byte layout of a raw frame.
#include "core/telemetry.h"
#include "support/frame_builder.h"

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

} // namespace
