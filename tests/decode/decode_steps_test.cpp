// The decode driver's steps on their own: circumference weights and factor, the noise filter and
// the subtraction of a stored table.
#include "decode/circumference_correction.h"
#include "decode/decode_settings.h"
#include "decode/noise_filter.h"
#include "decode/noise_filter_wide.h"
#include "decode/subtraction.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using korvan::test::MakeReadyHandle;

struct FactorCase {
    uint16_t fpaTemp;
    uint32_t timeAtFfc;
    double factor;
};

TEST(CircumferenceCorrection, FactorFallsFromFiveAt270KelvinToZeroAtTheUpperLimit)
{
    const FactorCase cases[] = {
        {26000, 70000, 5.0},                        // below 270 K
        {27000, 70000, 5.0},                        // 270 K itself
        {29250, 70000, 2.5},                        // halfway to 315 K
        {31500, 70000, 0.0},                        // at the limit
        {32000, 70000, 0.0},                        // above it
        {32000, 59999, (1.0 - 50.0 / 230.0) * 5.0}, // an FFC in the first minute lifts the limit to 500 K
        {32000, 1000, (1.0 - 50.0 / 230.0) * 5.0},
    };
    for (const FactorCase& c : cases)
        EXPECT_DOUBLE_EQ(korvan::CircumferenceFactor(c.fpaTemp, c.timeAtFfc), c.factor)
            << "FPAT " << c.fpaTemp << " TIME_FFC " << c.timeAtFfc;
    EXPECT_NEAR(korvan::CircumferenceFactor(32000, 1000), 3.913, 5e-4);
}

TEST(CircumferenceCorrection, WeightGrowsWithSquaredDistanceFromTheIntegerCentre)
{
    EXPECT_EQ(korvan::CircumferenceWeight(40, 30, 80, 60), 0.0);
    EXPECT_EQ(korvan::CircumferenceWeight(0, 0, 80, 60), 12.5);
    EXPECT_EQ(korvan::CircumferenceWeight(79, 59, 80, 60), (39 * 39 + 29 * 29) * 0.005);
    EXPECT_EQ(korvan::CircumferenceWeight(0, 0, 160, 120), 50.0);
}

// The filter written plainly, pixel by pixel with bounds checks and integer division.
std::vector<uint16_t> ReferenceFilter(const std::vector<uint16_t>& in, int width, int height, int threshold)
{
    std::vector<uint16_t> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int c = in[y * width + x];
            int sum = 10 * c, total = 10;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const int n = in[ny * width + nx];
                    if (std::abs(n - c) < threshold) {
                        const int weight = dx != 0 && dy != 0 ? 7 : 10;
                        sum += weight * n;
                        total += weight;
                    }
                }
            }
            out[y * width + x] = static_cast<uint16_t>(sum / total);
        }
    }
    return out;
}

struct FilterCase {
    const char* what;
    unsigned x, y;     // the odd pixel in a 3 x 3 image of 29000
    uint16_t value;
    uint32_t threshold;
    uint16_t expected;
};

TEST(NoiseFilter, WorkedPixels)
{
    const FilterCase cases[] = {
        {"no neighbour within the threshold", 1, 1, 30000, 50, 30000},
        {"all eight neighbours count", 1, 1, 29010, 50, 29001},   // (10 x 29010 + 68 x 29000) / 78
        {"edge pixel has five neighbours", 1, 0, 29010, 50, 29001}, // (10 x 29010 + 44 x 29000) / 54
        {"corner pixel has three", 0, 0, 29010, 50, 29002},        // (10 x 29010 + 27 x 29000) / 37
        {"a difference of exactly t is ignored", 1, 1, 29050, 50, 29050},
        {"threshold 0 keeps every pixel", 1, 1, 29001, 0, 29001},
    };
    for (const FilterCase& c : cases) {
        std::vector<uint16_t> image(9, 29000), out(9);
        image[c.y * 3 + c.x] = c.value;
        korvan::NoiseFilter(image.data(), out.data(), 3, 3, c.threshold);
        EXPECT_EQ(out[c.y * 3 + c.x], c.expected) << c.what;
    }
}

// How the words of a test table spread: a scene, a scene with a few words at both ends of the range
// (where the kernels' bounds c -/+ (threshold - 1) saturate, and differences need 17 bits), and words
// over the whole range, and words near both ends whose differences are threshold - 1, threshold or
// threshold + 1 (the edges of a pixel's window where it saturates).
enum class Spread { Scene, SceneWithExtremes, WholeRange, WindowEdgesAtTheEnds };

std::vector<uint16_t> NoisyTable(std::mt19937& random, int width, int height, uint32_t threshold, Spread spread)
{
    std::vector<uint16_t> image(width * height);
    if (spread == Spread::WindowEdgesAtTheEnds) {
        const int64_t t = std::min<int64_t>(threshold, 65535);
        for (auto& word : image) {
            const int64_t step = (t - 1 + static_cast<int64_t>(random() % 3)) * (random() % 3);
            word = static_cast<uint16_t>(random() & 1 ? step : 65535 - step);
        }
        return image;
    }
    // A warm scene with noise of about the threshold, so that some neighbours count and some do not.
    for (auto& word : image)
        word = static_cast<uint16_t>(spread == Spread::WholeRange ? random()
                                                                   : 29000 + random() % (threshold > 300 ? 3000 : 400));
    if (spread == Spread::SceneWithExtremes) {
        for (int i = 0; i < 6; ++i)
            image[random() % image.size()] = static_cast<uint16_t>(i % 2 ? 65535 - i / 2 : i / 2);
        image[image.size() / 2] = 0;
        image[image.size() / 2 + 1] = 65535;
    }
    return image;
}

// Every kernel the processor offers, on every model size, on row lengths around the vector widths, on
// heights with every count of interior rows modulo three, on thresholds inside and beyond the 16-bit
// kernels' bound, and on words spread over the whole range.
TEST(NoiseFilter, EveryKernelMatchesThePlainFilterOnNoisyTables)
{
    using korvan::NoiseFilterKernel;
    std::mt19937 random(5);
    const std::pair<int, int> sizes[] = {{3, 3},  {4, 3},  {3, 7},  {17, 5}, {18, 4},  {19, 4},   {33, 3},
                                         {34, 4}, {35, 3}, {40, 5}, {50, 4}, {64, 9}, {80, 60}, {160, 120}};
    for (NoiseFilterKernel kernel : {NoiseFilterKernel::Portable, NoiseFilterKernel::Avx2, NoiseFilterKernel::Avx512,
                                     NoiseFilterKernel::Neon}) {
        if (!korvan::NoiseFilterKernelAvailable(kernel))
            continue;
        for (auto [width, height] : sizes) {
            for (uint32_t threshold : {0u, 1u, 2u, 50u, 150u, 300u, 482u, 483u, 5000u, 65535u, 65536u, 300000u}) {
                for (Spread spread : {Spread::Scene, Spread::SceneWithExtremes, Spread::WholeRange,
                                       Spread::WindowEdgesAtTheEnds}) {
                    const std::vector<uint16_t> image = NoisyTable(random, width, height, threshold, spread);
                    std::vector<uint16_t> out(image.size());
                    korvan::NoiseFilterWith(kernel, image.data(), out.data(), width, height, threshold);
                    ASSERT_EQ(out,
                              ReferenceFilter(image, width, height, static_cast<int>(std::min(threshold, 70000u))))
                        << "kernel " << static_cast<int>(kernel) << ", " << width << " x " << height
                        << ", threshold " << threshold << ", spread " << static_cast<int>(spread);
                }
            }
        }
    }
}

// The wide kernels' division, lane by lane, against the integer floor over every weighted difference
// a 16-bit lane holds and every total weight.
TEST(NoiseFilter, WideDivisionIsTheFloorForEveryDifferenceAndTotal)
{
    for (unsigned orthogonal = 0; orthogonal <= 4; ++orthogonal) {
        for (unsigned diagonal = 0; diagonal <= 4; ++diagonal) {
            const int total = 10 + 10 * static_cast<int>(orthogonal) + 7 * static_cast<int>(diagonal);
            const unsigned index = 5 * orthogonal + diagonal;
            for (int d = -32768; d <= 32767; ++d) {
                const int floorQuotient = d >= 0 ? d / total : -((-d + total - 1) / total);
                ASSERT_EQ(korvan::NoiseFilterLaneQuotient(static_cast<int16_t>(d), index), floorQuotient)
                    << d << " / " << total;
            }
        }
    }
}

TEST(NoiseFilter, ImagesUnderThreePixelsAreCopied)
{
    for (auto [width, height] : {std::pair{2u, 5u}, std::pair{5u, 2u}, std::pair{1u, 1u}}) {
        std::vector<uint16_t> image(width * height), out(width * height, 0);
        for (unsigned i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint16_t>(29000 + 3 * i);
        korvan::NoiseFilter(image.data(), out.data(), width, height, 50);
        EXPECT_EQ(out, image) << width << " x " << height;
    }
}

TEST(NoiseFilter, TypeBThresholdFollowsTheResolution)
{
    // The step reads the threshold from the decode's settings snapshot.
    auto thresholdOf = [](_KrDev* handle) {
        korvan::TakeDecodeSnapshot(handle);
        return korvan::NoiseFilterThreshold(handle);
    };
    auto typeB = MakeReadyHandle(0x2301);
    typeB->noiseFilterThreshold = 50;
    typeB->tempResolution = 100;
    EXPECT_EQ(thresholdOf(typeB.get()), 150u);
    typeB->tempResolution = 10;
    EXPECT_EQ(thresholdOf(typeB.get()), 16u);
    typeB->noiseFilterThreshold = 2;
    EXPECT_EQ(thresholdOf(typeB.get()), 0u);

    auto typeA = MakeReadyHandle(0x2310);
    EXPECT_EQ(thresholdOf(typeA.get()), 50u);
}

struct SubtractionCase {
    const char* what;
    int32_t resolution;
    uint16_t word;
    uint16_t subtraction;
    uint16_t expected;
};

TEST(Subtraction, PutsAnUnchangedPixelAtZeroCelsiusInTheTablesUnits)
{
    const SubtractionCase cases[] = {
        {"equal at resolution 100", 100, 30000, 30000, 27315},
        {"1 K colder at resolution 100", 100, 29900, 30000, 27215},
        {"equal at resolution 10 is 273.1 K, not 2731.5 K", 10, 3000, 3000, 2731},
        {"0.1 K warmer at resolution 10", 10, 3001, 3000, 2732},
        {"far colder stops at 0", 100, 1000, 30000, 0},
        {"far warmer stops at 65535 instead of wrapping", 100, 65535, 0, 65535},
    };
    for (const SubtractionCase& c : cases) {
        uint16_t word = c.word;
        korvan::SubtractTable(&word, &c.subtraction, 1, korvan::SubtractionZeroPoint(c.resolution));
        EXPECT_EQ(word, c.expected) << c.what;
    }
}

} // namespace
