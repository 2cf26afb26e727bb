// Type D converter: reference sensor, drift, per-pixel correction, the hold around an FFC, clamps.
#include "sensor/type_d_converter.h"

#include "decode/decode_settings.h"
#include "core/telemetry.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvan {
namespace {

using test::FrameBuilder;
using test::LittleEndian16;

constexpr uint16_t kTypeDProduct = 0x2320;
constexpr unsigned kWord165Offset = 330;

TEST(ReferenceSensorTest, WordsToKelvin)
{
    struct Case {
        uint16_t word;
        double kelvin;
    };
    for (const Case& c : {Case{2048, 340.0479}, Case{3000, 295.5927}, Case{0, 433.1509}})
        EXPECT_NEAR(ReferenceSensorTemperature(c.word), c.kelvin, 0.00005) << c.word;
}

struct DriftCase {
    const char* name;
    uint32_t time;
    uint32_t sinceFfc;
    double fpaTemp;
    double fpaTempAtFfc;
    double referenceImage;
    double baseline;
    double drift;
};

void PrintTo(const DriftCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypeDDriftTest : public ::testing::TestWithParam<DriftCase> {};

TEST_P(TypeDDriftTest, Drift)
{
    const DriftCase& c = GetParam();
    EXPECT_NEAR(TypeDDrift({c.time, c.sinceFfc, c.fpaTemp, c.fpaTempAtFfc, c.referenceImage, c.baseline}), c.drift,
                1e-12);
}

// Image drift 0.3 x (310 - 300) = 3.0 before its fade; focal-plane change since the FFC 4 K.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeDDriftTest,
    ::testing::Values(DriftCase{"FirstFiveMinutesAfterFfc", 300000, 5000, 304, 300, 310, 300, 0.0},
                      DriftCase{"FirstFiveMinutesLongAfterFfc", 300000, 200000, 304, 300, 310, 300, 0.0},
                      DriftCase{"NoHoldYet", 400000, 20000, 304, 300, 310, 0.0, 0.0},
                      DriftCase{"BeforeTheFade", 400000, 8999, 304, 300, 310, 300, 3.0},
                      DriftCase{"FadeStarts", 400000, 9000, 304, 300, 310, 300, 3.0},
                      DriftCase{"FadeEnds", 400000, 29999, 304, 300, 310, 300, 3.0 / 21000.0},
                      DriftCase{"FpaDriftStartsAtZero", 400000, 30000, 304, 300, 310, 300, 0.0},
                      DriftCase{"FpaDriftAfterFiveMinutes", 400000, 300000, 304, 300, 310, 300, 1.0},
                      DriftCase{"FpaDriftIsNotCapped", 800000, 570000, 304, 300, 310, 300, 2.0}),
    [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

TEST(TypeDCorrectPixelTest, SpreadBelowTheReferenceAndFadeAboveThreeHundredTwenty)
{
    struct Case {
        double t;
        double offset;
        bool spread;
        double kelvin;
    };
    // Reference 300 K, gain 1.
    const Case cases[] = {
        {280.0, 10.0, true, 287.5},  // 290 is below the reference: spread by a quarter
        {280.0, 10.0, false, 290.0}, // word 165 nonzero: no spread
        {320.0, 10.0, true, 330.0},  // the fade begins above 320 K
        {345.0, 10.0, true, 350.0},  // half faded: 345 + 25 x 10 / 50
        {345.0, -8.0, false, 341.0},
        {370.0, 10.0, true, 370.0},  // faded out
        {400.0, 10.0, true, 400.0},
        {330.0, -40.0, true, 287.5}, // below the reference the spread wins over the fade
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TypeDCorrectPixel({300.0, c.offset, 1.0, c.spread}, c.t), c.kelvin)
            << c.t << " K, offset " << c.offset;
    EXPECT_DOUBLE_EQ(TypeDCorrectPixel({0.0, 0.0, 0.5, true}, 400.0), 200.0); // gain on the faded reading
}

// A frame of the type D model: a uniform image, the reference crosses at `crossWord`, the three
// reference-sensor words, and a test pixel well away from the strip.
struct TypeDFrameSetup {
    uint16_t fill = 30000;
    uint16_t crossWord = 30000;
    uint16_t sensorWord = 3000;
    uint16_t pixelWord = 30000;
    uint16_t housingTemp = 0;
    uint16_t word165 = 0;
    bool lowResolution = false;
    uint32_t time = 100000;
    uint32_t timeAtFfc = 60000;
    uint16_t fpaTemp = 30000;
    uint16_t fpaTempAtFfc = 32000;
};

constexpr unsigned kPixelX = 40;
constexpr unsigned kPixelY = 30;

FrameBuilder MakeFrame(const _KrDev* handle, const TypeDFrameSetup& s)
{
    FrameBuilder frame = test::FrameFor(handle);
    frame.FillImage(s.fill);
    for (const KrRefPoint& p : handle->refPoints) {
        frame.SetPixel(p.x, p.y, s.crossWord).SetPixel(p.x - 1, p.y, s.crossWord).SetPixel(p.x + 1, p.y, s.crossWord);
        frame.SetPixel(p.x, p.y - 1, s.crossWord).SetPixel(p.x, p.y + 1, s.crossWord);
    }
    for (unsigned i = 0; i < 3; ++i)
        frame.SetExtraWordLE(handle->width * 2 + i * 2, s.sensorWord);
    frame.SetPixel(kPixelX, kPixelY, s.pixelWord)
        .SetHousingTemp(s.housingTemp)
        .SetExtraWordBE(kWord165Offset, s.word165)
        .SetResolutionFlag(s.lowResolution ? 0 : 1)
        .SetTime(s.time)
        .SetTimeAtFfc(s.timeAtFfc)
        .SetFpaTemp(s.fpaTemp)
        .SetFpaTempAtFfc(s.fpaTempAtFfc);
    return frame;
}

class TypeDConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = test::MakeReadyHandle(kTypeDProduct);
        ASSERT_TRUE(handle_);
        ASSERT_EQ(handle_->tempConverter, &KrLib_Priv_Decode_TEMPERATURE_16_D);
        table_.assign(handle_->imageBytes, 0xAB);
    }

    unsigned Convert(FrameBuilder& frame, unsigned outSize = 0)
    {
        // The decode check sets the resolution from each frame before the converter runs.
        handle_->tempResolution = Telemetry(frame.telemetry()).highResolution() ? 100 : 10;
        korvan::TakeDecodeSnapshot(handle_.get());
        return KrLib_Priv_Decode_TEMPERATURE_16_D(handle_.get(), frame.data(), table_.data(),
                                                  outSize ? outSize : handle_->imageBytes);
    }

    uint16_t ConvertOne(const TypeDFrameSetup& frameSetup)
    {
        FrameBuilder frame = MakeFrame(handle_.get(), frameSetup);
        EXPECT_EQ(Convert(frame), KR_STATUS_OK);
        return Word(kPixelY * handle_->width + kPixelX);
    }

    uint16_t Word(unsigned position) const { return LittleEndian16(table_.data() + 2 * position); }

    test::HandlePtr handle_;
    std::vector<unsigned char> table_;
};

TEST_F(TypeDConverterTest, RefusesAShortOutputWithNothingReadOrWritten)
{
    FrameBuilder frame = MakeFrame(handle_.get(), {});
    EXPECT_EQ(Convert(frame, handle_->imageBytes - 1), KR_STATUS_NOT_ENOUGH_SIZE);
    for (unsigned char byte : table_)
        ASSERT_EQ(byte, 0xAB);
    EXPECT_DOUBLE_EQ(handle_->refSensorAvg[0].Get(), 0.0); // no sample taken
}

// Reference 295.5927 K (sensor word 3000) against an image reading of 300 K at the strip: the
// offset is 295.5927 - 300 / 0.9859569 = -8.6802 K (plus 0.00162 x HOUT).
TEST_F(TypeDConverterTest, StoredWords)
{
    struct Case {
        const char* name;
        TypeDFrameSetup frameSetup;
        uint16_t word;
    };
    const Case cases[] = {
        {"SpreadBelowReference", {}, 29025},
        {"NoSpreadWhenWord165IsSet", {.word165 = 1}, 29131},
        {"HousingTermInTheOffset", {.housingTemp = 30000}, 29085},
        {"ResolutionTen", {.fill = 3000, .crossWord = 3000, .pixelWord = 3000, .lowResolution = true}, 2902},
        {"OffsetFadesAbove320K", {.pixelWord = 34500}, 34065},
        {"WarmUpGain", {.time = 9000, .timeAtFfc = 3000, .fpaTempAtFfc = 30000}, 28674}, // too early to hold
        // Reference 433.15 K against a strip reading 0 K: far above the scale at 320 K.
        {"AboveScaleIs65535", {.fill = 0, .crossWord = 0, .sensorWord = 0, .pixelWord = 32000}, 65535},
        {"ZeroPixelTakesTheOffset", {.fill = 0, .crossWord = 0, .sensorWord = 0, .pixelWord = 0}, 43315},
        // A strip reading 650 K drags a 0 K pixel below zero.
        {"BelowZeroIs0", {.fill = 0, .crossWord = 65000, .sensorWord = 0, .pixelWord = 0}, 0},
    };
    for (const Case& c : cases) {
        SetUp(); // fresh averages for every frame
        EXPECT_EQ(ConvertOne(c.frameSetup), c.word) << c.name;
    }
}

TEST_F(TypeDConverterTest, UpsideDownPutsTheFirstPixelLast)
{
    TypeDFrameSetup frameSetup;
    frameSetup.pixelWord = 34500;
    FrameBuilder frame = MakeFrame(handle_.get(), frameSetup);
    frame.SetPixelIndex(0, 34500);
    handle_->upsideDown = 1;
    ASSERT_EQ(Convert(frame), KR_STATUS_OK);
    EXPECT_EQ(Word(handle_->pixelCount - 1), 34065);
    EXPECT_EQ(Word(handle_->pixelCount - 1 - (kPixelY * handle_->width + kPixelX)), 34065);
    EXPECT_EQ(Word(0), 29025);
}

// The hold begins only on frames within 9 s of an FFC that came after 9 s of running; it fixes
// the baseline, empties the image averages and freezes the sensor averages until it ends.
TEST_F(TypeDConverterTest, HoldAroundAnFfc)
{
    TypeDFrameSetup frameSetup;
    frameSetup.timeAtFfc = 5000;
    frameSetup.crossWord = 30100;
    for (uint32_t time : {6000u, 9000u}) {
        frameSetup.time = time;
        ConvertOne(frameSetup);
        EXPECT_EQ(handle_->refHold, 0u) << time;
    }

    frameSetup.time = 9001; // dt 4001
    frameSetup.crossWord = 31000;
    frameSetup.sensorWord = 2048;
    ConvertOne(frameSetup);
    EXPECT_EQ(handle_->refHold, 1u);
    EXPECT_DOUBLE_EQ(handle_->refBaseline, 301.0); // the averages before this frame
    EXPECT_NEAR(handle_->refSensorAvg[1].Get(), 295.5927, 0.00005); // not fed while holding

    frameSetup.time = 13999; // dt 8999: still holding
    ConvertOne(frameSetup);
    EXPECT_EQ(handle_->refHold, 1u);

    frameSetup.time = 14000; // dt 9000: the hold ends and the emptied image averages refill
    frameSetup.crossWord = 30500;
    ConvertOne(frameSetup);
    EXPECT_EQ(handle_->refHold, 0u);
    EXPECT_DOUBLE_EQ(handle_->refPixelAvg[0].Get(), 305.0);
    EXPECT_NEAR(handle_->refSensorAvg[0].Get(), 340.0479, 0.00005);
    EXPECT_DOUBLE_EQ(handle_->refBaseline, 301.0); // kept until the next hold
}

TEST_F(TypeDConverterTest, HoldFromTheFirstFrameHasNoReference)
{
    TypeDFrameSetup frameSetup;
    frameSetup.time = 20000;
    frameSetup.timeAtFfc = 15000;
    ASSERT_EQ(ConvertOne(frameSetup), 0); // A = 0 K, so everything is spread far below zero
    EXPECT_EQ(handle_->refHold, 1u);
    EXPECT_DOUBLE_EQ(handle_->refBaseline, 0.0);
}

} // namespace
} // namespace korvan
