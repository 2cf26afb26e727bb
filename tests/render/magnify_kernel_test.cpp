// The wide magnification kernels write the bytes of the portable one, fourth bytes of the buffer included.
#include "render/magnify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace korvan {

// In the enumeration's own namespace, where the test framework looks for it.
static void PrintTo(MagnifyKernel kernel, std::ostream* out)
{
    *out << (kernel == MagnifyKernel::Avx2     ? "Avx2"
             : kernel == MagnifyKernel::Avx512 ? "Avx512"
             : kernel == MagnifyKernel::Neon   ? "Neon"
                                               : "Portable");
}

namespace {

// One source image: its size in pixels and how many source columns are skipped, which shrinks the
// output width to width - skipColumns.
struct Shape {
    unsigned width;
    unsigned height;
    unsigned skipColumns;
};

// Widths about the eight- and sixteen-pixel steps of the wide kernels, and the camera sizes.
const Shape kShapes[] = {{3, 2, 0},    {9, 3, 0},    {10, 4, 0},    {11, 3, 1},   {17, 5, 0},
                         {18, 3, 0},   {19, 4, 2},   {26, 6, 0},    {34, 3, 7},   {33, 3, 0},
                         {34, 4, 0},   {35, 3, 0},   {80, 60, 0},   {160, 120, 0}, {160, 120, 5},
                         {161, 7, 0},  {206, 156, 0}};

// Random bytes, or bytes that are only 0 or 255, the two ends of the byte range.
enum class Pixels { Random, Extremes };

std::vector<unsigned char> Bytes(size_t count, std::mt19937& random, Pixels kind)
{
    std::vector<unsigned char> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(kind == Pixels::Extremes ? (random() & 1) * 255 : random());
    return bytes;
}

class MagnifyKernelTest : public ::testing::TestWithParam<MagnifyKernel> {};

TEST_P(MagnifyKernelTest, WritesThePortableKernelsBytes)
{
    const MagnifyKernel kernel = GetParam();
    // Kernels the running processor cannot execute are reported as skipped, not run.
    if (!MagnifyKernelAvailable(kernel))
        GTEST_SKIP() << "the processor lacks this kernel's instructions";
    // One fixed seed for the whole sweep, so a failing case repeats on every run.
    std::mt19937 random(21);
    for (unsigned bytesPerPixel : {3u, 4u}) {
        for (const Shape& shape : kShapes) {
            for (Pixels kind : {Pixels::Random, Pixels::Extremes}) {
                const std::vector<unsigned char> src =
                    Bytes(size_t{shape.width} * shape.height * bytesPerPixel, random, kind);
                // Each kept source pixel becomes a 3 x 3 block, so nine output pixels per kept
                // pixel. For example, 11 x 3 with skip 1 at 4 bytes gives 9 x 10 x 3 x 4 = 1080
                // bytes.
                const size_t outSize = 9 * size_t{shape.width - shape.skipColumns} * shape.height * bytesPerPixel;
                // The buffer's own bytes, of which every fourth must survive.
                std::vector<unsigned char> expected = Bytes(outSize, random, Pixels::Random);
                // Both kernels start from the same random contents, so a byte that one kernel
                // writes and the other leaves, or writes differently, shows up in the comparison.
                std::vector<unsigned char> actual = expected;
                const auto size = static_cast<unsigned>(outSize);
                // The portable kernel's output serves as the reference.
                ASSERT_EQ(Magnify3With(MagnifyKernel::Portable, src.data(), shape.width, shape.height,
                                       expected.data(), size, bytesPerPixel, shape.skipColumns),
                          KR_STATUS_OK);
                ASSERT_EQ(Magnify3With(kernel, src.data(), shape.width, shape.height, actual.data(), size,
                                       bytesPerPixel, shape.skipColumns),
                          KR_STATUS_OK);
                // The whole buffers are compared, the fourth bytes of 4-byte pixels included.
                ASSERT_EQ(expected, actual) << shape.width << " x " << shape.height << ", skip "
                                            << shape.skipColumns << ", " << bytesPerPixel << " bytes per pixel";
            }
        }
    }
}

// The portable kernel is left out, since it is the reference for each of these.
INSTANTIATE_TEST_SUITE_P(Kernels, MagnifyKernelTest,
                         ::testing::Values(MagnifyKernel::Avx2, MagnifyKernel::Avx512, MagnifyKernel::Neon),
                         [](const ::testing::TestParamInfo<MagnifyKernel>& info) {
                             // Names each instance by the PrintTo above, such as Avx2.
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

} // namespace
} // namespace korvan
