// The kernels chosen at run time give the bytes of the portable ones: undistortion alone over many
// geometries and strengths, the gain and colour kernels alone over words about their bounds and row
// lengths about their steps, and whole decodes of every model size, converter kind and output mode with
// the noise filter, undistortion and magnification on, decoded once with the portable kernels and once
// with each wider set the processor has.
#include "core/cpu_features.h"
#include "core/table_orientation.h"
#include "render/gain_control.h"
#include "render/output_stage_wide.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace korvan {
namespace {

using test::FrameBuilder;

// Restores the widest kernels after each test.
class WideKernelTest : public ::testing::Test {
protected:
    void TearDown() override { LimitInstructionSet(InstructionSet::Avx512); }

    static bool HasWideKernels() { return HasAvx2() || HasAvx512() || HasNeon(); }
};

enum class Words { Random, Scene, Extremes };

std::vector<unsigned short> Table(unsigned width, unsigned height, Words kind, std::mt19937& random)
{
    std::vector<unsigned short> table(size_t{width} * height);
    for (size_t i = 0; i < table.size(); ++i) {
        const unsigned x = i % width;
        switch (kind) {
        case Words::Random:
            table[i] = static_cast<unsigned short>(random());
            break;
        case Words::Scene:
            table[i] = static_cast<unsigned short>(29500 + 3 * x + random() % 40);
            break;
        case Words::Extremes:
            table[i] = random() & 1 ? 65535 : 0;
            break;
        }
    }
    return table;
}

// The vector sets this processor can run, each to compare with the plain loops.
std::vector<InstructionSet> WideSets()
{
    std::vector<InstructionSet> sets;
    if (HasAvx2())
        sets.push_back(InstructionSet::Avx2);
    if (HasAvx512())
        sets.push_back(InstructionSet::Avx512);
    if (HasNeon())
        sets.push_back(InstructionSet::Neon);
    return sets;
}

TEST_F(WideKernelTest, UndistortionWritesThePlainKernelsWords)
{
    if (!HasWideKernels())
        GTEST_SKIP() << "the processor has no wide kernels";
    struct Geometry {
        unsigned width, height;
        double strength;
    };
    const Geometry geometries[] = {{80, 60, 0.6},  {160, 120, 0.7}, {3, 3, 0.5},   {17, 9, 1.3},
                                   {21, 11, 19.0}, {64, 48, 0.0},   {206, 156, 0.7}, {160, 120, std::nan("")}};
    std::mt19937 random(21);
    for (const Geometry& g : geometries) {
        Undistortion undistortion;
        ASSERT_EQ(undistortion.Setup(g.width, g.height, g.strength), 0);
        for (Words kind : {Words::Random, Words::Scene, Words::Extremes}) {
            const std::vector<unsigned short> src = Table(g.width, g.height, kind, random);
            std::vector<unsigned short> expected(src.size());
            LimitInstructionSet(InstructionSet::Portable);
            undistortion.Transform(expected.data(), src.data());
            for (InstructionSet set : WideSets()) {
                std::vector<unsigned short> actual(src.size());
                LimitInstructionSet(set);
                undistortion.Transform(actual.data(), src.data());
                ASSERT_EQ(expected, actual) << g.width << " x " << g.height << " at " << g.strength << ", set "
                                            << static_cast<int>(set);
            }
        }
    }
}

// Words for the per-pixel kernels: random, a scene, the two ends of the range, and words right at and
// about a lookup's bounds.
std::vector<uint16_t> KernelWords(size_t count, uint32_t lo, uint32_t hi, std::mt19937& random)
{
    std::vector<uint16_t> words(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t near[] = {lo, lo - 1, lo + 1, hi, hi - 1, hi + 1, 0, 65535};
        switch (i % 3) {
        case 0:
            words[i] = static_cast<uint16_t>(random());
            break;
        case 1:
            words[i] = static_cast<uint16_t>(near[random() % 8]);
            break;
        default:
            words[i] = static_cast<uint16_t>(lo + random() % (hi - lo + 2));
            break;
        }
    }
    return words;
}

// Pixel counts about the vector steps (8 and 16) and a whole frame.
constexpr size_t kKernelCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 4800};

TEST_F(WideKernelTest, WordLookupsMapAsThePlainLoop)
{
    struct Bounds {
        uint32_t lo, hi, entries;
    };
    // Lookups as the gain methods prepare them: a step (hi = lo), ranges of every width up to the
    // capacity, and bounds at 0 and 65536.
    const Bounds cases[] = {{29000, 29000, 2}, {0, 0, 2},        {65536, 65536, 2},  {28672, 31744, 3072},
                            {0, 8192, 8192},   {57344, 65536, 8192}, {100, 101, 1}, {30000, 30033, 33}};
    std::mt19937 random(7);
    for (const Bounds& b : cases) {
        WordLookup lookup;
        uint16_t* entries = lookup.Prepare(b.lo, b.hi, b.entries);
        ASSERT_NE(entries, nullptr);
        for (uint32_t k = 0; k < b.entries; ++k)
            entries[k] = static_cast<uint16_t>(random());
        for (size_t count : kKernelCounts) {
            const std::vector<uint16_t> words = KernelWords(count, b.lo, b.hi, random);
            std::vector<uint16_t> expected(count + 1, 0x5A5A);
            lookup.ApplyWith(InstructionSet::Portable, words.data(), expected.data(), static_cast<uint32_t>(count));
            for (InstructionSet set : WideSets()) {
                std::vector<uint16_t> actual(count + 1, 0x5A5A);
                lookup.ApplyWith(set, words.data(), actual.data(), static_cast<uint32_t>(count));
                ASSERT_EQ(expected, actual) << "lookup from " << b.lo << " to " << b.hi << ", " << count
                                            << " words, set " << static_cast<int>(set);
            }
        }
    }
}

// The levels of a histogram whose bins are whole words wide, computed in lanes with rounded reciprocals,
// are the plain division's for every offset and every slope, at the widths the histogram grid gives
// (multiples of 32), every narrow width and a few odd wide ones; words outside the range included, and
// counts that end in the plain tail.
TEST_F(WideKernelTest, BinnedLevelsAreThePlainDivisions)
{
    if (!HasAvx512())
        GTEST_SKIP() << "the processor has no AVX-512";
    std::vector<uint32_t> widths;
    for (uint32_t width = 1; width <= 64; ++width)
        widths.push_back(width);
    for (uint32_t width = 96; width <= 2048; width += 32)
        widths.push_back(width);
    for (uint32_t width : {65u, 100u, 999u, 1023u, 1025u, 2047u})
        widths.push_back(width);
    std::mt19937 random(9);
    for (uint32_t width : widths) {
        BinnedLevels bins{};
        bins.span = 32 * width;
        bins.binWidth = width;
        bins.lo = width % 2 == 0 ? 65536 - bins.span : 0;
        std::vector<uint16_t> words(bins.span + 6);
        for (uint32_t o = 0; o < bins.span; ++o)
            words[o] = static_cast<uint16_t>(bins.lo + o);
        for (uint32_t k = 0; k < 6; ++k) // both ends of the word range, whatever the bounds
            words[bins.span + k] = static_cast<uint16_t>(k % 2 == 0 ? k : 65535 - k);
        std::vector<uint16_t> actual(words.size() + 1);
        for (uint32_t first = 0; first <= kLevelCount; first += 32) { // every slope in some bin
            for (uint32_t b = 0; b < 32; ++b) {
                bins.slope[b] = std::min(first + b, kLevelCount);
                bins.base[b] = random() % (kLevelCount + 1);
            }
            actual.back() = 0x5A5A;
            MapBinnedLevelsAvx512(words.data(), actual.data(), words.size(), bins);
            for (size_t i = 0; i < words.size(); ++i)
                ASSERT_EQ(actual[i], BinnedLevel(words[i], bins))
                    << "bin width " << width << ", word " << words[i] << ", slopes from " << first;
            ASSERT_EQ(actual.back(), 0x5A5A) << "written past the last word, bin width " << width;
        }
    }
    BinnedLevels bins{28672, 3072, 96, {}, {}};
    for (uint32_t b = 0; b < 32; ++b) {
        bins.base[b] = 32 * b;
        bins.slope[b] = 32;
    }
    for (size_t count : kKernelCounts) {
        const std::vector<uint16_t> words = KernelWords(count, bins.lo, bins.lo + bins.span, random);
        std::vector<uint16_t> actual(count + 1, 0x5A5A);
        MapBinnedLevelsAvx512(words.data(), actual.data(), count, bins);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(actual[i], BinnedLevel(words[i], bins)) << count << " words, word " << i;
        ASSERT_EQ(actual[count], 0x5A5A) << count << " words";
    }
}

TEST_F(WideKernelTest, WordRangeIsTheLowestAndHighestWord)
{
    if (!HasAvx2() && !HasNeon())
        GTEST_SKIP() << "the processor has no AVX2 or NEON";
    const auto widen = HasAvx2() ? WidenWordRangeAvx2 : WidenWordRangeNeon;
    std::mt19937 random(8);
    for (size_t count : kKernelCounts) {
        for (uint32_t band : {1u, 40u, 65536u}) {
            std::vector<uint16_t> words(count);
            for (auto& word : words)
                word = static_cast<uint16_t>(30000 + random() % band);
            // Start from a range the words may or may not widen.
            uint16_t lo = 30020;
            uint16_t hi = 30010;
            widen(words.data(), count, lo, hi);
            uint16_t expectedLo = 30020;
            uint16_t expectedHi = 30010;
            for (uint16_t word : words) {
                expectedLo = std::min(expectedLo, word);
                expectedHi = std::max(expectedHi, word);
            }
            EXPECT_EQ(lo, expectedLo) << count << " words in a band of " << band;
            EXPECT_EQ(hi, expectedHi) << count << " words in a band of " << band;
        }
    }
}

// The limit is a width, not a rank in the enumeration: NEON, declared last, counts as wide as AVX2, so
// the default limit (Avx512) leaves an ARM processor its NEON kernels and a limit of Neon an x86 one its AVX2.
TEST_F(WideKernelTest, TheLimitIsAWidth)
{
    const InstructionSet narrow = HasAvx2()   ? InstructionSet::Avx2
                                  : HasNeon() ? InstructionSet::Neon
                                              : InstructionSet::Portable;
    const struct {
        InstructionSet limit, expected;
    } cases[] = {
        {InstructionSet::Portable, InstructionSet::Portable},
        {InstructionSet::Avx2, narrow},
        {InstructionSet::Neon, narrow},
        {InstructionSet::Avx512, HasAvx512() ? InstructionSet::Avx512 : narrow},
    };
    for (const auto& c : cases) {
        LimitInstructionSet(c.limit);
        EXPECT_EQ(WidestInstructionSet(), c.expected) << "limit " << static_cast<int>(c.limit);
    }
}

// The byte-swapping copy of type B frames and raw counts, both ways round, on counts about the vector
// steps (an upside-down copy starts its vectors at the end of the table).
TEST_F(WideKernelTest, WordCopiesSwapAndOrientAsThePlainLoop)
{
    std::mt19937 random(11);
    for (size_t count : kKernelCounts) {
        std::vector<unsigned char> image(2 * count + 1);
        for (auto& byte : image)
            byte = static_cast<unsigned char>(random());
        for (bool upsideDown : {false, true}) {
            // From an odd address too: frames handed in by callers need not be aligned.
            for (size_t start : {0, 1}) {
                std::vector<unsigned char> expected(2 * count + 2, 0x5A);
                CopyImageWordsOriented(image.data() + start, expected.data(), count, upsideDown);
                std::vector<unsigned char> actual(2 * count + 2, 0x5A);
                CopyImageWordsNeon(image.data() + start, actual.data(), count, upsideDown);
                ASSERT_EQ(expected, actual) << count << " words, upside down " << upsideDown << ", start " << start;
                for (InstructionSet set : WideSets()) {
                    std::fill(actual.begin(), actual.end(), 0x5A);
                    LimitInstructionSet(set);
                    CopyImageWords(image.data() + start, actual.data(), count, upsideDown);
                    ASSERT_EQ(expected, actual) << count << " words, set " << static_cast<int>(set);
                }
            }
        }
    }
}

// A line of pixels as the plain output stage draws them: each pixel's first three or four bytes, and
// nothing past the line (the guard bytes after it keep their value).
std::vector<uint8_t> PlainLine(const std::vector<const uint8_t*>& pixels, bool rgb24, size_t guard)
{
    const size_t bytes = rgb24 ? 3 : 4;
    std::vector<uint8_t> line(pixels.size() * bytes + guard, 0xA5);
    for (size_t i = 0; i < pixels.size(); ++i)
        std::copy(pixels[i], pixels[i] + bytes, line.begin() + static_cast<std::ptrdiff_t>(i * bytes));
    return line;
}

constexpr size_t kGuardBytes = 8;

TEST_F(WideKernelTest, ColourRowsDrawThePlainPixels)
{
    if (!HasAvx2() && !HasNeon())
        GTEST_SKIP() << "the processor has no AVX2 or NEON";
    const auto draw = HasAvx2() ? DrawColourLevelsAvx2 : DrawColourLevelsNeon;
    std::mt19937 random(9);
    const PixelBytes* pixels = ColorTablePixels(ColorTableKind::Iron, true);
    for (bool rgb24 : {true, false}) {
        for (size_t count : kKernelCounts) {
            // Levels up to the top of the table and beyond it (shown as the top), 1024 among them.
            std::vector<uint16_t> levels(count);
            for (auto& level : levels)
                level = static_cast<uint16_t>(random() % 3 == 0 ? 1020 + random() % 8 : random() % 1024);
            if (count > 0)
                levels[0] = 65535;
            std::vector<const uint8_t*> drawn;
            for (uint16_t level : levels)
                drawn.push_back(pixels[std::min<uint16_t>(level, 1023)].bytes);
            std::vector<uint8_t> actual(count * (rgb24 ? 3 : 4) + kGuardBytes, 0xA5);
            draw(levels.data(), pixels, actual.data(), count, rgb24);
            ASSERT_EQ(PlainLine(drawn, rgb24, kGuardBytes), actual) << count << " pixels, 24-bit " << rgb24;
        }
    }
}

TEST_F(WideKernelTest, FoldedLookupRowsDrawThePlainPixelsAndLevels)
{
    if (!HasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 random(10);
    std::vector<DrawnEntry> entries(3072);
    for (DrawnEntry& entry : entries) {
        for (uint8_t& byte : entry.bytes)
            byte = static_cast<uint8_t>(random());
        entry.level = random() % 1025;
    }
    const LookupBounds bounds{28672, 28672 + 3072, 3071};
    for (bool rgb24 : {true, false}) {
        for (bool keepLevels : {true, false}) {
            for (size_t count : kKernelCounts) {
                const std::vector<uint16_t> words = KernelWords(count, bounds.lo, bounds.hi, random);
                std::vector<const uint8_t*> drawn;
                std::vector<uint16_t> expectedLevels(count + 1, 0x5A5A);
                for (size_t i = 0; i < count; ++i) {
                    const uint32_t w = words[i];
                    const DrawnEntry& entry = entries[w < bounds.lo ? 0 : w >= bounds.hi ? bounds.last : w - bounds.lo];
                    drawn.push_back(entry.bytes);
                    expectedLevels[i] = static_cast<uint16_t>(entry.level);
                }
                std::vector<uint8_t> actual(count * (rgb24 ? 3 : 4) + kGuardBytes, 0xA5);
                std::vector<uint16_t> levels(count + 1, 0x5A5A);
                DrawFoldedAvx2(words.data(), bounds, entries.data(), keepLevels ? levels.data() : nullptr,
                               actual.data(), count, rgb24);
                ASSERT_EQ(PlainLine(drawn, rgb24, kGuardBytes), actual) << count << " pixels, 24-bit " << rgb24;
                if (keepLevels)
                    ASSERT_EQ(expectedLevels, levels) << count << " pixels, 24-bit " << rgb24;
                else
                    ASSERT_EQ(std::vector<uint16_t>(count + 1, 0x5A5A), levels);
            }
        }
    }
}

// One camera of the model table and the counts its frames carry.
struct Camera {
    const char* name;
    uint16_t product;
    bool typeA;
    uint32_t time; // TIME of the first frame; type A frames FFC at 4 s, so below 180 s they run warm-up
    bool upsideDown = false;
};

void PrintTo(const Camera& camera, std::ostream* out)
{
    *out << camera.name;
}

const Camera kCameras[] = {
    {"TypeA80x60WarmUp", 0x2300, true, 10000},   {"TypeA160x120WarmUp", 0x2302, true, 10000},
    {"TypeA80x60Steady", 0x2300, true, 200000},  {"TypeA160x120Steady", 0x2302, true, 200000},
    {"TypeB80x60", 0x2301, false, 10000},         {"TypeB160x120", 0x2304, false, 10000},
    {"TypeB160x120UpsideDown", 0x2304, false, 10000, true},
};

FrameBuilder CameraFrame(const _KrDev* handle, const Camera& camera, uint32_t index, std::mt19937& random)
{
    FrameBuilder frame = test::FrameFor(handle);
    // The calibration changes every second frame, so a type A lookup kept from the frame before serves
    // the next one's counts.
    frame.SetTime(camera.time + 111 * (index / 2))
        .SetTimeAtFfc(camera.time < 180000 ? 4000 : 100000)
        .SetFpaTemp(static_cast<uint16_t>(30050 + index / 2))
        .SetFpaTempAtFfc(30000)
        .SetHousingTempAtFfc(30120);
    const unsigned width = frame.width();
    // Frames alternate between a scene (a warm disc on a gradient) and noise over a wide band.
    for (unsigned i = 0; i < frame.pixelCount(); ++i) {
        const unsigned x = i % width;
        const unsigned y = i / width;
        const bool disc = (x - 0.6 * width) * (x - 0.6 * width) + 4.0 * (y - 0.5 * frame.height()) * (y - 0.5 * frame.height()) <
                          0.02 * width * width;
        const uint32_t base = camera.typeA ? 7400 : 29500;
        const uint32_t count = index % 2 == 0 ? base + 2 * x + (disc ? 600 : 0) + random() % 20
                                              : base - 1500 + random() % 5000;
        frame.SetPixelIndex(i, static_cast<uint16_t>(count));
    }
    return frame;
}

std::vector<unsigned> AllModes()
{
    std::vector<unsigned> modes = {KR_OUTPUT_RAW_COUNTS, KR_OUTPUT_TEMP_TABLE};
    for (unsigned family = KR_OUTPUT_GREY8; family <= KR_OUTPUT_RAINBOW_RGB565; family += 10)
        for (unsigned gain : {KR_GAIN_MANUAL, KR_GAIN_HISTOGRAM, KR_GAIN_LINEAR})
            modes.push_back(family + gain);
    return modes;
}

// Decodes the frame on `handle` with the kernels limited to `set`, and magnifies 24- and 32-bit images.
std::vector<unsigned char> DecodeWith(InstructionSet set, _KrDev* handle, FrameBuilder& frame, unsigned mode)
{
    LimitInstructionSet(set);
    std::vector<unsigned char> out(size_t{handle->pixelCount} * 4, 0x5A);
    EXPECT_EQ(KrLib_Decode(handle, frame.data(), out.data(), static_cast<unsigned>(out.size()), 0, mode),
              KR_STATUS_OK);
    EXPECT_EQ(KrLib_FinishDecode(handle), KR_STATUS_OK);
    const unsigned family = mode - mode % 10;
    const unsigned bytesPerPixel = family == KR_OUTPUT_IRON_RGB32 || family == KR_OUTPUT_RAINBOW_RGB32 ? 4
                                   : family == KR_OUTPUT_IRON_RGB24 || family == KR_OUTPUT_RAINBOW_RGB24 ? 3
                                                                                                         : 0;
    if (bytesPerPixel != 0) {
        std::vector<unsigned char> magnified(9 * size_t{handle->pixelCount} * bytesPerPixel, 0xA5);
        EXPECT_EQ(KrLib_Magnify3(out.data(), handle->width, handle->height, magnified.data(),
                                 static_cast<unsigned>(magnified.size()), bytesPerPixel, 0),
                  KR_STATUS_OK);
        out.insert(out.end(), magnified.begin(), magnified.end());
    }
    return out;
}

class WholeDecodeTest : public WideKernelTest, public ::testing::WithParamInterface<Camera> {};

TEST_P(WholeDecodeTest, EveryKernelSetDecodesAsThePortableOnes)
{
    if (!HasWideKernels())
        GTEST_SKIP() << "the processor has no wide kernels";
    const Camera& camera = GetParam();
    const std::vector<InstructionSet> sets = WideSets();
    for (unsigned mode : AllModes()) {
        // One handle per kernel choice, so state carried from frame to frame (kept levels, the type A
        // lookup) stays apart.
        test::HandlePtr portable = test::MakeReadyHandle(camera.product);
        ASSERT_TRUE(portable);
        std::vector<test::HandlePtr> wide;
        for (size_t k = 0; k < sets.size(); ++k) {
            wide.push_back(test::MakeReadyHandle(camera.product));
            ASSERT_TRUE(wide.back());
        }
        for (_KrDev* handle : {portable.get(), wide.front().get(), wide.back().get()}) {
            KrLib_SetNoiseFilter(handle, 1);
            KrLib_SetUndistortion(handle, 1);
            KrLib_SetUpsideDown(handle, camera.upsideDown);
        }
        std::mt19937 random(mode);
        for (uint32_t index = 0; index < 4; ++index) {
            FrameBuilder frame = CameraFrame(portable.get(), camera, index, random);
            const std::vector<unsigned char> expected = DecodeWith(InstructionSet::Portable, portable.get(), frame, mode);
            for (size_t k = 0; k < sets.size(); ++k) {
                const std::vector<unsigned char> actual = DecodeWith(sets[k], wide[k].get(), frame, mode);
                ASSERT_EQ(expected, actual) << "mode " << mode << ", frame " << index << ", set "
                                            << static_cast<int>(sets[k]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, WholeDecodeTest, ::testing::ValuesIn(kCameras),
                         [](const ::testing::TestParamInfo<Camera>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvan
