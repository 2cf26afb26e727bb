// The kernels chosen at run time give the bytes of the portable ones: undistortion alone over many
// geometries and strengths, and whole decodes of every model size, converter kind and output mode with
// the noise filter, undistortion and magnification on, decoded once with the portable kernels and once
// with the widest the processor has.
#include "core/cpu_features.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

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

    static bool HasWideKernels() { return HasAvx2() || HasAvx512(); }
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
            for (InstructionSet set : {InstructionSet::Avx2, InstructionSet::Avx512}) {
                std::vector<unsigned short> actual(src.size());
                LimitInstructionSet(set);
                undistortion.Transform(actual.data(), src.data());
                ASSERT_EQ(expected, actual) << g.width << " x " << g.height << " at " << g.strength << ", set "
                                            << static_cast<int>(set);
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
};

void PrintTo(const Camera& camera, std::ostream* out)
{
    *out << camera.name;
}

const Camera kCameras[] = {
    {"TypeA80x60WarmUp", 0x2300, true, 10000},   {"TypeA160x120WarmUp", 0x2302, true, 10000},
    {"TypeA80x60Steady", 0x2300, true, 200000},  {"TypeA160x120Steady", 0x2302, true, 200000},
    {"TypeB80x60", 0x2301, false, 10000},         {"TypeB160x120", 0x2304, false, 10000},
};

FrameBuilder CameraFrame(const _KrDev* handle, const Camera& camera, uint32_t index, std::mt19937& random)
{
    FrameBuilder frame = test::FrameFor(handle);
    frame.SetTime(camera.time + 111 * index)
        .SetTimeAtFfc(camera.time < 180000 ? 4000 : 100000)
        .SetFpaTemp(static_cast<uint16_t>(30050 + index))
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

TEST_P(WholeDecodeTest, WidestKernelsDecodeAsThePortableOnes)
{
    if (!HasWideKernels())
        GTEST_SKIP() << "the processor has no wide kernels";
    const Camera& camera = GetParam();
    for (unsigned mode : AllModes()) {
        // One handle per kernel choice, so state carried from frame to frame (kept levels) stays apart.
        test::HandlePtr portable = test::MakeReadyHandle(camera.product);
        test::HandlePtr widest = test::MakeReadyHandle(camera.product);
        ASSERT_TRUE(portable && widest);
        for (_KrDev* handle : {portable.get(), widest.get()}) {
            KrLib_SetNoiseFilter(handle, 1);
            KrLib_SetUndistortion(handle, 1);
        }
        std::mt19937 random(mode);
        for (uint32_t index = 0; index < 4; ++index) {
            FrameBuilder frame = CameraFrame(portable.get(), camera, index, random);
            const std::vector<unsigned char> expected = DecodeWith(InstructionSet::Portable, portable.get(), frame, mode);
            const std::vector<unsigned char> actual = DecodeWith(InstructionSet::Avx512, widest.get(), frame, mode);
            ASSERT_EQ(expected, actual) << "mode " << mode << ", frame " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, WholeDecodeTest, ::testing::ValuesIn(kCameras),
                         [](const ::testing::TestParamInfo<Camera>& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvan
