// Simulated frames decode, through the library's own converters, back to the simulator's truth.
#include "scene_simulator.h"

#include "korvan.h"
#include "core/device.h"
#include "core/internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using korvan::sim::FrameFault;
using korvan::sim::SceneSimulator;
using korvan::sim::SimFrame;
using korvan::sim::SimOptions;

// One decoding scenario per row: the product and reference setting go both to the simulator and to
// the decoder, so both sides model the same camera.
struct RoundTripCase {
    const char* name;
    uint16_t productId;
    bool referenceCorrection;
    // Counts per kelvin in the temperature table, 100 or 10; the decoder must report exactly this
    // value back, as the test asserts.
    int resolution;
    uint32_t startTimeMs;
    double toleranceUnits; // temperature-word units
    bool ffcInSpan;        // an FFC starts within the frames decoded
};

void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.name;
}

// A decoding handle as a user gets it, with the reshaping filters off.
_KrDev* MakeDecoder(const RoundTripCase& c)
{
    _KrDev* handle = nullptr;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed create is only
    // recorded and setup carries on.
    EXPECT_EQ(KrLib_CreateWithoutConnect(&handle), KR_STATUS_OK);
    handle->deviceInfo.vendorId = KORVAN_VENDOR_ID;
    handle->deviceInfo.productId = c.productId;
    handle->refTempEnabled = c.referenceCorrection ? 1 : 0;
    // The frame layout is chosen from the vendor and product ids, so both ids must be stored
    // before this call.
    KrLib_Priv_SetFrameSpecByVIDPID(handle);
    // Marks the handle usable without any camera connected, which is what lets raw simulator bytes
    // be decoded directly.
    handle->ready = 1;
    KrLib_SetNoiseFilter(handle, 0);
    KrLib_SetUndistortion(handle, 0);
    return handle;
}

class SimRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SimRoundTrip, DecodesToTheTruthOutsideTheReferenceStrip)
{
    const RoundTripCase& c = GetParam();
    SimOptions options;
    options.productId = c.productId;
    options.referenceCorrection = c.referenceCorrection;
    options.resolution = c.resolution;
    options.startTimeMs = c.startTimeMs;
    options.seed = 7;
    SceneSimulator sim(options);
    _KrDev* decoder = MakeDecoder(c);
    // The temperature table holds one 16-bit word per pixel, so every byte size passed below is
    // `pixels * 2`.
    const unsigned pixels = sim.width() * sim.height();
    std::vector<uint16_t> table(pixels);
    bool sawFfc = false;

    // Enough frames to cover an FFC shortly after start (warm-up) and its progress states.
    for (int n = 0; n < 24; ++n) {
        SimFrame frame;
        ASSERT_TRUE(sim.Next(frame)) << "frame " << n;
        ASSERT_EQ(frame.raw.size(), sim.frameBytes());
        // FFC state 3 counts as no FFC in progress; any other value on any frame marks the span as
        // containing an FFC.
        sawFfc = sawFfc || frame.ffcState != 3;
        std::vector<uint16_t> raw(pixels);
        // Decode, then read the table, then finish, for every frame. The reference averages carry
        // over from frame to frame, so frames cannot be skipped or reordered.
        ASSERT_EQ(KrLib_Decode(decoder, frame.raw.data(), raw.data(), pixels * 2, 0, 0), KR_STATUS_OK) << "frame " << n;
        ASSERT_EQ(KrLib_GetTempTable(decoder, table.data(), pixels * 2), KR_STATUS_OK);
        KrLib_FinishDecode(decoder);
        const double resolution = KrLib_GetLastTempResolution(decoder);
        ASSERT_EQ(resolution, sim.resolution());
        double worst = 0.0;
        for (unsigned y = 0; y < sim.height(); ++y) {
            for (unsigned x = sim.referenceColumns(); x < sim.width(); ++x) {
                const size_t i = static_cast<size_t>(y) * sim.width() + x;
                // Truth is in kelvin and the table is in counts. With a truth of 300.25 K at
                // resolution 100, the expected word is 30025, and a stored 30027 gives 2 units.
                worst = std::max(worst, std::fabs(table[i] - frame.truth[i] * resolution));
            }
        }
        // The 1e-9 slack absorbs floating-point rounding in `truth * resolution`, so a tolerance
        // of exactly 2.0 still passes.
        EXPECT_LE(worst, c.toleranceUnits + 1e-9) << "frame " << n << " TIME " << frame.timeMs;
    }
    EXPECT_EQ(sawFfc, c.ffcInSpan) << "FFC frames report their progress in FCS";
    KrLib_Release(decoder);
}

// Starts at 3000 ms fall in warm-up and see an FFC. The later starts at 183000 and 185000 ms show
// that a few milliseconds decide whether an FFC begins inside the 24 frames.
const RoundTripCase kCases[] = {
    {"TypeA_80x60_WarmUp", 0x2300, true, 100, 3000, 2.0, true},
    // One count of the steady calibration spans up to about five hundredths of a kelvin at the cold
    // end of the scene, so the nearest count can miss by half of that.
    {"TypeA_80x60_Steady", 0x2300, true, 100, 185000, 3.0, false},
    {"TypeA_160x120_WarmUp", 0x2302, true, 100, 3000, 2.0, true},
    {"TypeA_160x120_Steady", 0x2302, true, 100, 190000, 3.0, false},
    {"TypeA_80x60_AcrossAnFfc", 0x2300, true, 100, 183000, 3.0, true},
    {"TypeB_80x60", 0x2301, true, 100, 3000, 1.0, true},
    {"TypeB_80x60_TenthKelvin", 0x2301, true, 10, 3000, 1.0, true},
    {"TypeB_160x120", 0x2303, true, 100, 3000, 1.0, true},
    {"TypeD_ReferenceStripOn", 0x2320, true, 100, 3000, 1.0, true},
    {"TypeD_ReferenceStripOnLater", 0x2320, true, 100, 400000, 1.0, false},
    {"TypeD_AcrossAnFfc", 0x2320, true, 100, 183000, 1.0, true},
    {"TypeD_ReferenceStripOff", 0x2320, false, 100, 3000, 1.0, true},
};

INSTANTIATE_TEST_SUITE_P(EveryModel, SimRoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(SimFrames, CarryRequestedFaults)
{
    SimOptions options;
    options.productId = 0x2300;
    SceneSimulator sim(options);
    SimFrame frame;
    ASSERT_TRUE(sim.Next(frame, FrameFault::NoFfcYet));
    // An unnamed case with zero tolerance: only the product id and reference flag matter to
    // MakeDecoder.
    _KrDev* decoder = MakeDecoder({"", 0x2300, true, 100, 3000, 0, false});
    std::vector<uint16_t> table(sim.width() * sim.height());
    // The frame has TIME_FFC 0, so decoding with the last argument set is refused rather than
    // producing a table.
    EXPECT_EQ(KrLib_Decode(decoder, frame.raw.data(), table.data(), sim.width() * sim.height() * 2, 0, 1),
              KR_STATUS_INVALID_STATE)
        << "TIME_FFC 0 cannot convert";
    ASSERT_TRUE(sim.Next(frame, FrameFault::WrongRevision));
    // A wrong revision is caught by the decode check alone, before any conversion.
    EXPECT_EQ(KrLib_DecodeCheck(decoder, frame.raw.data()), KR_STATUS_INVALID_STATE);
    KrLib_Release(decoder);
}

// Across each of three frames, one seed gives byte-identical output and the next seed gives
// different output.
TEST(SimFrames, AreDeterministicForASeed)
{
    SimOptions options;
    options.productId = 0x2301;
    options.seed = 42;
    SceneSimulator a(options);
    SceneSimulator b(options);
    options.seed = 43;
    SceneSimulator c(options);
    SimFrame fa, fb, fc;
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(a.Next(fa));
        ASSERT_TRUE(b.Next(fb));
        ASSERT_TRUE(c.Next(fc));
        EXPECT_EQ(fa.raw, fb.raw);
        EXPECT_NE(fa.raw, fc.raw);
    }
}

} // namespace
