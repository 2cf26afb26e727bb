// The type B converter: byte order, orientation, and the protective-window correction.
#include "decode/decode_settings.h"
#include "sensor/window_correction.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvan::test::FrameFor;
using korvan::test::LittleEndianWords;
using korvan::test::MakeReadyHandle;

// Passes the table's own size as the output size, so a table built shorter than imageBytes
// exercises the converter's size check, and returns the converter's status.
unsigned Convert(_KrDev* handle, korvan::test::FrameBuilder& frame, std::vector<unsigned char>& table)
{
    korvan::TakeDecodeSnapshot(handle); // as a decode does before converting
    return KrLib_Priv_Decode_TEMPERATURE_16_B(handle, frame.data(), table.data(),
                                              static_cast<unsigned>(table.size()));
}

// With window correction on and an output one byte short, the converter must return
// NOT_ENOUGH_SIZE before writing anything. The 0xAB marker bytes stay intact, and no FPA average
// is created, so a refused frame feeds nothing into it.
TEST(TypeBConverter, RefusesAShortTableAndTouchesNothing)
{
    auto handle = MakeReadyHandle(0x2301);
    handle->tempResolution = 100;
    handle->windowCorrection = korvan::kWindowTypeLwx27;
    auto frame = FrameFor(handle.get()).FillImage(30000);
    std::vector<unsigned char> table(handle->imageBytes - 1, 0xAB);

    EXPECT_EQ(Convert(handle.get(), frame, table), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(table, std::vector<unsigned char>(handle->imageBytes - 1, 0xAB));
    EXPECT_EQ(handle->windowFpaAvg.get(), nullptr);
}

TEST(TypeBConverter, SwapsEveryWordAndRotatesWhenUpsideDown)
{
    auto handle = MakeReadyHandle(0x2301);
    handle->tempResolution = 100;
    auto frame = FrameFor(handle.get());
    const unsigned n = handle->pixelCount;
    // Words that change from pixel to pixel, so a word written to the wrong place or in the wrong
    // byte order fails to match its pixel.
    for (unsigned i = 0; i < n; ++i)
        frame.SetPixelIndex(i, static_cast<uint16_t>(i * 13 + 0x0102));
    std::vector<unsigned char> table(handle->imageBytes);

    for (unsigned upsideDown : {0u, 1u}) {
        handle->upsideDown = upsideDown;
        ASSERT_EQ(Convert(handle.get(), frame, table), KR_STATUS_OK);
        const auto words = LittleEndianWords(table.data(), n);
        // Upside down is a full rotation: the frame word of pixel i must come back as table word
        // n-1-i, and as word i otherwise.
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(words[upsideDown ? n - 1 - i : i], frame.PixelIndex(i)) << "pixel " << i;
    }
}

TEST(TypeBConverter, OnlyWindowTypeOneIsCorrected)
{
    auto handle = MakeReadyHandle(0x2301);
    handle->tempResolution = 100;
    // A window type of 2 leaves the word unchanged: the stored word equals the raw 30000 and no
    // FPA average is created.
    handle->windowCorrection = 2;
    auto frame = FrameFor(handle.get()).FillImage(30000).SetFpaTemp(30000);
    std::vector<unsigned char> table(handle->imageBytes);

    ASSERT_EQ(Convert(handle.get(), frame, table), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(table.data(), 1)[0], 30000);
    EXPECT_EQ(handle->windowFpaAvg.get(), nullptr);
}

// rawWord is the frame's word for pixel 0 in units of 1/resolution kelvin, fpaTemp is in
// hundredths of a kelvin, and expected is the table word the test reads back.
struct WindowCase {
    const char* name;
    uint16_t productId;
    int resolution;
    uint16_t rawWord;
    uint16_t fpaTemp;
    uint16_t expected;
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypeBWindowCorrection : public ::testing::TestWithParam<WindowCase> {};

TEST_P(TypeBWindowCorrection, StoresTheTruncatedClampedWord)
{
    const WindowCase& c = GetParam();
    auto handle = MakeReadyHandle(c.productId);
    handle->tempResolution = c.resolution;
    handle->windowCorrection = korvan::kWindowTypeLwx27;
    // Upside down moves pixel 0 to the last table word, so each case checks correction and
    // rotation together.
    handle->upsideDown = 1;
    auto frame = FrameFor(handle.get()).SetFpaTemp(c.fpaTemp).SetPixelIndex(0, c.rawWord);
    std::vector<unsigned char> table(handle->imageBytes);

    // For product 0x2301 the same 300 K input at 300 K FPAT stores 29072 instead of 30472, 1400
    // hundredths lower; at resolution 10 the raw 3000 stores 3047.
    ASSERT_EQ(Convert(handle.get(), frame, table), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(table.data(), handle->pixelCount).back(), c.expected);
}

// lo(300 K, 300 K) = 304.72284 K.
INSTANTIATE_TEST_SUITE_P(
    Words, TypeBWindowCorrection,
    ::testing::Values(WindowCase{"Truncated", 0x2304, 100, 30000, 30000, 30472},
                      WindowCase{"Product2301LosesFourteenKelvin", 0x2301, 100, 30000, 30000, 29072},
                      WindowCase{"ResolutionTen", 0x2304, 10, 3000, 30000, 3047},
                      WindowCase{"HotClampsToTop", 0x2304, 100, 65535, 30000, 65535},
                      WindowCase{"ColdClampsToZero", 0x2304, 100, 0, 40000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Below 331 K the correction is the quadratic lo, above 341 K the linear hi, and between them a
// linear blend; at 336 K it is half of each.
TEST(WindowCorrectTemp, BlendsBetween331And341Kelvin)
{
    const double F = 300.0;
    auto lo = [F](double T) {
        return (-0.00027906857 * F + 0.089142027) * (T * T) + (0.18496845 * F - 57.279627) * T +
               (-30.600111 * F + 9533.5527);
    };
    auto hi = [F](double T) {
        return (8.2806113e-05 * (F * F) - 0.047752033 * F + 8.5304455) * T +
               (-0.021489306 * (F * F) + 12.158221 * F - 1906.8087);
    };
    EXPECT_DOUBLE_EQ(korvan::WindowCorrectTemp(331.0, F), lo(331.0));
    EXPECT_DOUBLE_EQ(korvan::WindowCorrectTemp(341.0, F), hi(341.0));
    EXPECT_DOUBLE_EQ(korvan::WindowCorrectTemp(336.0, F), 0.5 * hi(336.0) + 0.5 * lo(336.0));
    EXPECT_NEAR(korvan::WindowCorrectTemp(300.0, F), 304.72284, 1e-9);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(korvan::WindowCorrectTemp(nan, F)));
    // A NaN temperature is stored as word 0.
    EXPECT_EQ(korvan::WindowCorrection(F).Word(nan, 0.0, 100.0), 0); // never an undefined conversion
}

TEST(TypeBConverter, AveragesFpaOverSixteenFramesStartingWithTheFirst)
{
    auto handle = MakeReadyHandle(0x2304);
    handle->tempResolution = 100;
    handle->windowCorrection = korvan::kWindowTypeLwx27;
    auto frame = FrameFor(handle.get()).FillImage(30000);
    std::vector<unsigned char> table(handle->imageBytes);
    // Truncated with static_cast, matching how the converter stores corrected words.
    auto expected = [](double F) { return static_cast<uint16_t>(korvan::WindowCorrectTemp(300.0, F) * 100.0); };

    frame.SetFpaTemp(30000);
    ASSERT_EQ(Convert(handle.get(), frame, table), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(table.data(), 1)[0], 30472); // the first frame's own FPAT

    frame.SetFpaTemp(29000);
    // Frames 2 to 15 all report an FPAT of 290 K.
    for (int n = 2; n <= 15; ++n)
        ASSERT_EQ(Convert(handle.get(), frame, table), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(table.data(), 1)[0], expected(290.0)); // newest until the window fills

    ASSERT_EQ(Convert(handle.get(), frame, table), KR_STATUS_OK); // 16th frame
    // With the sixteenth frame the average covers all sixteen frames: (300 + 15 × 290) / 16 =
    // 290.625 K.
    EXPECT_EQ(LittleEndianWords(table.data(), 1)[0], expected((300.0 + 15 * 290.0) / 16));
}

} // namespace
