// Type A converter: calibration models, stored words, status codes, orientation and window correction.
#include "sensor/type_a_converter.h"

#include "decode/decode_settings.h"
#include "sensor/temperature_word.h"
#include "sensor/window_correction.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <vector>

namespace korvan {
namespace {

using test::FrameBuilder;
using test::LittleEndian16;

constexpr uint16_t kRevision9Product = 0x2300;  // 80 x 60
constexpr uint16_t kRevision10Product = 0x2302; // 160 x 120

// The telemetry a calibration is built from (temperatures in hundredths of a kelvin).
struct Calibration {
    uint32_t time;
    uint32_t timeAtFfc;
    uint16_t fpaTemp;
    uint16_t fpaTempAtFfc;
    uint16_t housingTempAtFfc;
};

// Steady example: revision 9, dt = 40000 ms, so the count offset comes from the late decay only.
constexpr Calibration kSteadyExample{100000, 60000, 30100, 30000, 30200};
// Warm-up example: FFC 3 s after start at 300 K, 10 s of running.
constexpr Calibration kWarmUpExample{10000, 3000, 30050, 30000, 30000};
// Steady, more than 65 s after the FFC (no count offset), everything at 300 K: p0 = 300.
constexpr Calibration kSettled{110000, 10000, 30000, 30000, 30000};
// Warm-up with a focal plane reading 0 K: the slope turns negative, pushing both ends off the scale.
constexpr Calibration kOffScale{10000, 3000, 0, 30000, 30000};

FrameBuilder FrameWith(const _KrDev* handle, const Calibration& c)
{
    FrameBuilder frame = test::FrameFor(handle);
    frame.SetTime(c.time)
        .SetTimeAtFfc(c.timeAtFfc)
        .SetFpaTemp(c.fpaTemp)
        .SetFpaTempAtFfc(c.fpaTempAtFfc)
        .SetHousingTempAtFfc(c.housingTempAtFfc);
    return frame;
}

TypeAModel ModelFor(const Calibration& c, uint8_t revision)
{
    test::HandlePtr handle = test::MakeReadyHandle(kRevision9Product);
    FrameBuilder frame = FrameWith(handle.get(), c);
    TypeAModel model;
    EXPECT_TRUE(MakeTypeAModel(Telemetry(frame.telemetry()), revision, &model));
    return model;
}

// Converts one frame whose every pixel has `count` and returns the first table word.
uint16_t StoredWord(uint16_t product, const Calibration& c, uint16_t count)
{
    test::HandlePtr handle = test::MakeReadyHandle(product);
    FrameBuilder frame = FrameWith(handle.get(), c);
    frame.FillImage(count);
    std::vector<unsigned char> table(handle->imageBytes);
    EXPECT_EQ(KrLib_Priv_Decode_TEMPERATURE_16_A(handle.get(), frame.data(), table.data(), handle->imageBytes),
              KR_STATUS_OK);
    return LittleEndian16(table.data());
}

TEST(TypeAModelTest, WarmUpExampleParameters)
{
    const TypeAModel m = ModelFor(kWarmUpExample, 9);
    EXPECT_TRUE(m.warm);
    EXPECT_DOUBLE_EQ(m.p0, 300.0);
    EXPECT_NEAR(m.p1, 7684.47, 0.005);
    EXPECT_NEAR(m.p3, -4.9747, 0.00005); // ramps of (10 s - limit) / limit times K1 = 0.82
    EXPECT_NEAR(TypeATemperature(m, 8000), 305.04, 0.005);
}

TEST(TypeAModelTest, SteadyExampleParameters)
{
    const TypeAModel m = ModelFor(kSteadyExample, 9);
    EXPECT_FALSE(m.warm);
    EXPECT_NEAR(m.p0, 300.7333, 0.00005);
    // Formed with 32-bit products for dt^3 and dt^4 this would come out near +13.4455.
    EXPECT_NEAR(m.p1, -10.7293, 0.00005);
    EXPECT_NEAR(TypeATemperature(m, 10000), 347.72, 0.005);
}

TEST(TypeAModelTest, NoFfcYetGivesNoModel)
{
    Calibration noFfc = kSteadyExample;
    noFfc.timeAtFfc = 0;
    test::HandlePtr handle = test::MakeReadyHandle(kRevision9Product);
    FrameBuilder frame = FrameWith(handle.get(), noFfc);
    TypeAModel model;
    EXPECT_FALSE(MakeTypeAModel(Telemetry(frame.telemetry()), 9, &model));
}

TEST(TypeAModelTest, WarmUpOnlyAfterAnEarlyFfcWithACoolFocalPlane)
{
    struct Case {
        uint32_t timeAtFfc;
        uint16_t fpaTempAtFfc;
        bool warm;
    };
    for (const Case& c : {Case{4999, 31099, true}, Case{5000, 31099, false}, Case{4999, 31100, false},
                          Case{1, 20000, true}}) {
        Calibration cal = kSteadyExample;
        cal.timeAtFfc = c.timeAtFfc;
        cal.fpaTempAtFfc = c.fpaTempAtFfc;
        EXPECT_EQ(ModelFor(cal, 9).warm, c.warm) << "TIME_FFC " << c.timeAtFfc << ", FPATFC " << c.fpaTempAtFfc;
    }
}

TEST(TypeAModelTest, CountsBelowTheVertexMapToTheFloorAndTheBranchesMeet)
{
    const TypeAModel m = ModelFor(kSettled, 9);
    ASSERT_DOUBLE_EQ(m.p1, 0.0);
    ASSERT_DOUBLE_EQ(m.p0, 300.0);
    for (double count : {0.0, 3000.0, 6905.0})
        EXPECT_NEAR(TypeATemperature(m, count), 216.627, 0.0005) << count;
    EXPECT_GT(TypeATemperature(m, 6906), 216.7);
    EXPECT_NEAR(TypeATemperature(m, 7326.9), 262.69, 0.005);
    EXPECT_NEAR(TypeATemperature(m, 7327), 262.73, 0.005);
}

// Stored words are truncated toward zero, and clamped at both ends of the 16-bit scale.
struct StoredCase {
    const char* name;
    uint16_t product;
    Calibration calibration;
    uint16_t count;
    uint16_t word;
};

void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypeAStoredWordTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(TypeAStoredWordTest, StoresTheExpectedWord)
{
    const StoredCase& c = GetParam();
    EXPECT_EQ(StoredWord(c.product, c.calibration, c.count), c.word);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TypeAStoredWordTest,
    ::testing::Values(StoredCase{"WarmUp305_035K", kRevision9Product, kWarmUpExample, 8000, 30503},
                      StoredCase{"Steady347_718K", kRevision9Product, kSteadyExample, 10000, 34771},
                      StoredCase{"Floor", kRevision9Product, kSettled, 6905, 21662},
                      // Revision 10: Tbase = 0.999378 x Tffc, then x 0.88428 + 36.96 (343.898 K).
                      StoredCase{"Revision10GainAndOffset", kRevision10Product, kSettled, 10000, 34389},
                      StoredCase{"Revision9SameFrame", kRevision9Product, kSettled, 10000, 34727},
                      StoredCase{"AboveScaleIs65535", kRevision9Product, kOffScale, 0, 65535},
                      StoredCase{"BelowZeroIs0", kRevision9Product, kOffScale, 65535, 0}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// A handle of product 0x2300 and a table pre-filled with a marker, to see what is left untouched.
class TypeAConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = test::MakeReadyHandle(kRevision9Product);
        ASSERT_TRUE(handle_);
        table_.assign(handle_->imageBytes, 0xAB);
    }

    unsigned Convert(FrameBuilder& frame, unsigned outSize)
    {
        korvan::TakeDecodeSnapshot(handle_.get()); // as a decode does before converting
        return KrLib_Priv_Decode_TEMPERATURE_16_A(handle_.get(), frame.data(), table_.data(), outSize);
    }

    bool TableUntouched() const
    {
        for (unsigned char byte : table_)
            if (byte != 0xAB)
                return false;
        return true;
    }

    uint16_t Word(unsigned position) const { return LittleEndian16(table_.data() + 2 * position); }

    test::HandlePtr handle_;
    std::vector<unsigned char> table_;
};

TEST_F(TypeAConverterTest, RefusesAnOutputShorterThanTheTable)
{
    FrameBuilder frame = FrameWith(handle_.get(), kSteadyExample);
    // pixelCount bytes is half the table: comparing words with bytes would let it through.
    for (unsigned outSize : {handle_->pixelCount, handle_->imageBytes - 1}) {
        EXPECT_EQ(Convert(frame, outSize), KR_STATUS_NOT_ENOUGH_SIZE) << outSize;
        EXPECT_TRUE(TableUntouched());
    }
}

TEST_F(TypeAConverterTest, NoFfcYetIsInvalidStateWithNothingWritten)
{
    Calibration noFfc = kSteadyExample;
    noFfc.timeAtFfc = 0;
    FrameBuilder frame = FrameWith(handle_.get(), noFfc);
    for (uint32_t window : {0u, 1u}) {
        handle_->windowCorrection = window;
        EXPECT_EQ(Convert(frame, handle_->imageBytes), KR_STATUS_INVALID_STATE) << "window " << window;
        EXPECT_TRUE(TableUntouched());
    }
    EXPECT_EQ(handle_->windowFpaAvg.get(), nullptr); // a failed frame feeds no average
}

TEST_F(TypeAConverterTest, UpsideDownPutsTheFirstPixelLast)
{
    FrameBuilder frame = FrameWith(handle_.get(), kSteadyExample);
    frame.FillImage(7000).SetPixelIndex(0, 10000);
    handle_->upsideDown = 1;
    ASSERT_EQ(Convert(frame, handle_->imageBytes), KR_STATUS_OK);
    EXPECT_EQ(Word(handle_->pixelCount - 1), 34771);
    EXPECT_NE(Word(0), 34771);
}

// With window correction on, each word is the corrected uncorrected word, still rotated once.
TEST_F(TypeAConverterTest, WindowCorrectionKeepsTheOrientation)
{
    FrameBuilder frame = FrameWith(handle_.get(), kSteadyExample);
    frame.FillImage(7000).SetPixelIndex(0, 10000);
    const unsigned last = handle_->pixelCount - 1;
    handle_->upsideDown = 1;
    handle_->windowCorrection = 1;
    ASSERT_EQ(Convert(frame, handle_->imageBytes), KR_STATUS_OK);

    ASSERT_NE(handle_->windowFpaAvg.get(), nullptr);
    EXPECT_DOUBLE_EQ(handle_->windowFpaAvg->Get(), 301.0); // the first frame averages its own FPAT
    const double corrected = WindowCorrectTemp(347.71, 301.0 - 14.0);
    EXPECT_EQ(Word(last), static_cast<uint16_t>(corrected * 100.0));
    EXPECT_NE(Word(0), Word(last));
}

TEST_F(TypeAConverterTest, WindowCorrectionClampsInsteadOfWrapping)
{
    FrameBuilder frame = FrameWith(handle_.get(), kOffScale);
    frame.FillImage(0); // 655.35 K uncorrected, several thousand kelvin corrected
    handle_->windowCorrection = 1;
    ASSERT_EQ(Convert(frame, handle_->imageBytes), KR_STATUS_OK);
    EXPECT_EQ(Word(0), 65535);
}

TEST_F(TypeAConverterTest, NoWindowCorrectionWhileReflectionDataAreGenerated)
{
    FrameBuilder frame = FrameWith(handle_.get(), kSteadyExample);
    frame.FillImage(10000);
    handle_->windowCorrection = 1;
    handle_->reflectCorrGenerating = 1;
    ASSERT_EQ(Convert(frame, handle_->imageBytes), KR_STATUS_OK);
    EXPECT_EQ(Word(0), 34771);
    EXPECT_EQ(handle_->windowFpaAvg.get(), nullptr);
}

// The word the formula gives, the reference every path is held to.
uint16_t FormulaWord(const TypeAModel& model, uint16_t count)
{
    return SaturateTemperatureWord(TypeATemperature(model, count) * 100.0);
}

// Warm-up calibrations over the model's whole range of times and focal-plane temperatures.
TypeAModel RandomWarmUpModel(std::mt19937& random)
{
    Calibration c{};
    c.timeAtFfc = 1 + random() % 4999;
    c.time = c.timeAtFfc + random() % 400000;
    c.fpaTempAtFfc = static_cast<uint16_t>(25000 + random() % 6100);
    c.fpaTemp = static_cast<uint16_t>(c.fpaTempAtFfc - 2000 + random() % 4000);
    c.housingTempAtFfc = c.fpaTempAtFfc;
    const TypeAModel model = ModelFor(c, random() % 2 == 0 ? 9 : 10);
    EXPECT_TRUE(model.warm);
    return model;
}

// Without its power the warm-up word is the formula's word for every count.
TEST(TypeAWordTest, WarmUpWordsAreTheFormulasForEveryCount)
{
    std::mt19937 random(2304);
    for (int calibration = 0; calibration < 24; ++calibration) {
        const TypeAModel model = RandomWarmUpModel(random);
        for (uint32_t count = 0; count <= 0xFFFF; ++count)
            ASSERT_EQ(TypeAWord(model, static_cast<uint16_t>(count)), FormulaWord(model, static_cast<uint16_t>(count)))
                << "calibration " << calibration << ", count " << count;
    }
}

// Where the unrounded word sits on a whole number, a last-place difference in the cube would truncate to
// the word below: the offset is moved to put it there, and a few units in the last place either side.
TEST(TypeAWordTest, WordsOnAWholeNumberFollowTheFormula)
{
    std::mt19937 random(2310);
    for (int trial = 0; trial < 20000; ++trial) {
        TypeAModel model = RandomWarmUpModel(random);
        const auto count = static_cast<uint16_t>(model.p1 - 2600.0 + random() % 5200);
        const double units = TypeATemperature(model, count) * 100.0;
        model.p5 += (std::nearbyint(units) - units) / 100.0;
        for (int step = -4; step <= 4; ++step) {
            TypeAModel nudged = model;
            for (int k = 0; k < std::abs(step); ++k)
                nudged.p5 = std::nextafter(nudged.p5, step < 0 ? -1e300 : 1e300);
            ASSERT_EQ(TypeAWord(nudged, count), FormulaWord(nudged, count)) << "trial " << trial << ", step " << step;
        }
    }
}

// Steady calibrations: within the 65 s after an FFC (the decaying offset) and after it.
TypeAModel RandomSteadyModel(std::mt19937& random)
{
    Calibration c{};
    c.timeAtFfc = 5000 + random() % 100000;
    c.time = c.timeAtFfc + random() % 100000;
    c.fpaTempAtFfc = static_cast<uint16_t>(25000 + random() % 8000);
    c.fpaTemp = static_cast<uint16_t>(c.fpaTempAtFfc - 2000 + random() % 4000);
    c.housingTempAtFfc = static_cast<uint16_t>(c.fpaTempAtFfc - 500 + random() % 1000);
    const TypeAModel model = ModelFor(c, random() % 2 == 0 ? 9 : 10);
    EXPECT_FALSE(model.warm);
    return model;
}

// The words the lookup fills four counts at a time are TypeAWord's, at every instruction-set limit the
// processor allows: every count of warm-up and steady calibrations, and the counts about one whose
// warm-up word was moved onto a whole number (where pow decides), from every lane position.
TEST(TypeAWordTest, WordsFourAtATimeAreTheWordsOfEachCount)
{
    std::vector<InstructionSet> sets = {InstructionSet::Portable};
    if (HasAvx2())
        sets.push_back(InstructionSet::Avx2);
    std::mt19937 random(2311);
    std::vector<TypeAModel> models;
    for (int k = 0; k < 8; ++k) {
        models.push_back(RandomWarmUpModel(random));
        models.push_back(RandomSteadyModel(random));
    }
    std::vector<uint16_t> words(65536);
    for (InstructionSet set : sets) {
        for (size_t k = 0; k < models.size(); ++k) {
            TypeAWordsWith(set, models[k], 0, 65535, words.data());
            for (uint32_t count = 0; count <= 0xFFFF; ++count)
                ASSERT_EQ(words[count], TypeAWord(models[k], static_cast<uint16_t>(count)))
                    << "set " << static_cast<int>(set) << ", calibration " << k << ", count " << count;
        }
        for (int trial = 0; trial < 2000; ++trial) {
            TypeAModel model = RandomWarmUpModel(random);
            const auto count = static_cast<uint16_t>(model.p1 - 2600.0 + random() % 5200);
            model.p5 += (std::nearbyint(TypeATemperature(model, count) * 100.0) -
                         TypeATemperature(model, count) * 100.0) / 100.0;
            const uint32_t first = count - random() % 4;
            TypeAWordsWith(set, model, first, first + 8, words.data());
            for (uint32_t c = first; c <= first + 8; ++c)
                ASSERT_EQ(words[c - first], TypeAWord(model, static_cast<uint16_t>(c)))
                    << "set " << static_cast<int>(set) << ", trial " << trial << ", count " << c;
        }
    }
}

// The lookup of the frame's count band gives the table the per-pixel formula gives, over many frames of
// every calibration kind and image kind, bands too wide for a lookup included.
// Drifting: a band of 400 counts that moves from frame to frame (up, down, far away and back, wider than
// a lookup can take at once), so that a calibration held over frames meets bands inside, beside, around
// and far from the counts it holds.
enum class Counts { SimScene, NarrowRandom, BandOf4096AtZero, BandOf4097, FullRange, Constant, Drifting };

struct PathCase {
    const char* name;
    uint16_t product;
    Calibration calibration;
    Counts counts;
    bool upsideDown;
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

void FillCounts(FrameBuilder& frame, Counts kind, uint32_t frameIndex, std::mt19937& random)
{
    constexpr int32_t kDrift[] = {0, 100, -150, 300, 20000, -50, 4000, 0, -2000, 20100, 1000, -7000};
    const unsigned width = frame.width();
    std::normal_distribution<double> noise(0.0, 4.0);
    for (unsigned i = 0; i < frame.pixelCount(); ++i) {
        const unsigned x = i % width;
        const unsigned y = i / width;
        uint32_t count = 0;
        switch (kind) {
        case Counts::SimScene: { // a warm disc on a gradient, with detector noise
            const double dx = (x - 0.6 * width) / (0.15 * width);
            const double dy = (y - 0.5 * frame.height()) / (0.3 * frame.height());
            count = static_cast<uint32_t>(7400.0 + 1.5 * x + (dx * dx + dy * dy < 1.0 ? 600.0 : 0.0) + noise(random));
            break;
        }
        case Counts::NarrowRandom:
            count = 6000 + random() % 3000;
            break;
        case Counts::BandOf4096AtZero:
            count = i == 0 ? 0 : i == 1 ? 4095 : random() % 4096;
            break;
        case Counts::BandOf4097:
            count = i == 0 ? 61438 : i == 1 ? 65534 : 61438 + random() % 4097;
            break;
        case Counts::FullRange:
            count = random() % 65536;
            break;
        case Counts::Constant:
            count = 8123;
            break;
        case Counts::Drifting:
            count = static_cast<uint32_t>(9000 + kDrift[frameIndex % std::size(kDrift)]) + random() % 400;
            break;
        }
        frame.SetPixelIndex(i, static_cast<uint16_t>(count));
    }
}

class TypeAPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(TypeAPathTest, LookupGivesTheTableOfTheFormula)
{
    const PathCase& c = GetParam();
    test::HandlePtr handle = test::MakeReadyHandle(c.product);
    ASSERT_TRUE(handle);
    handle->upsideDown = c.upsideDown ? 1 : 0;
    korvan::TakeDecodeSnapshot(handle.get());
    std::mt19937 random(c.product + c.calibration.time + static_cast<unsigned>(c.counts));
    std::vector<unsigned char> reference(handle->imageBytes);
    std::vector<unsigned char> lookedUp(handle->imageBytes);
    for (uint32_t frameIndex = 0; frameIndex < 12; ++frameIndex) {
        // The drift terms change every third frame: the lookup kept from the frame before serves the two
        // frames between, with their own counts.
        const uint32_t change = frameIndex / 3;
        Calibration calibration = c.calibration;
        calibration.time += 333 * change;
        calibration.fpaTemp = static_cast<uint16_t>(calibration.fpaTemp + 3 * change);
        FrameBuilder frame = FrameWith(handle.get(), calibration);
        FillCounts(frame, c.counts, frameIndex, random);
        ASSERT_EQ(ConvertTypeAWith(TypeAPath::EachPixel, handle.get(), frame.data(), reference.data(),
                                   handle->imageBytes),
                  KR_STATUS_OK);
        ASSERT_EQ(ConvertTypeAWith(TypeAPath::Lookup, handle.get(), frame.data(), lookedUp.data(),
                                   handle->imageBytes),
                  KR_STATUS_OK);
        ASSERT_EQ(reference, lookedUp) << "frame " << frameIndex;
    }
}

std::vector<PathCase> PathCases()
{
    struct Named {
        const char* name;
        Calibration calibration;
    };
    const Named calibrations[] = {{"WarmUp", kWarmUpExample}, {"Steady", kSteadyExample}, {"Settled", kSettled},
                                  {"OffScale", kOffScale}};
    const std::pair<const char*, Counts> counts[] = {
        {"SimScene", Counts::SimScene},   {"NarrowRandom", Counts::NarrowRandom},
        {"Band4096", Counts::BandOf4096AtZero}, {"Band4097", Counts::BandOf4097},
        {"FullRange", Counts::FullRange}, {"Constant", Counts::Constant}, {"Drifting", Counts::Drifting}};
    static std::vector<std::string> names;
    std::vector<PathCase> cases;
    names.reserve(2 * 4 * 7);
    for (uint16_t product : {kRevision9Product, kRevision10Product}) {
        for (const Named& calibration : calibrations) {
            for (const auto& [countsName, kind] : counts) {
                names.push_back(std::string(product == kRevision9Product ? "Rev9" : "Rev10") + calibration.name +
                                countsName);
                // Every other case upside down, so both orientations meet every calibration.
                cases.push_back({names.back().c_str(), product, calibration.calibration, kind, cases.size() % 2 == 1});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Frames, TypeAPathTest, ::testing::ValuesIn(PathCases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvan
