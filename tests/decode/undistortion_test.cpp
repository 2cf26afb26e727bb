// Undistortion: the sampling table at the centre and corners, the fallback entry, and refused strengths.
#include <korvan.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr unsigned kWidth = 80;
constexpr unsigned kHeight = 60;
constexpr unsigned kCount = kWidth * kHeight;
constexpr double kProbe = 60000.0;

// The weight with which output pixel (ox, oy) samples input pixel (ix, iy): transform an input that is 0
// everywhere but there.
double Weight(Undistortion& u, unsigned ox, unsigned oy, unsigned ix, unsigned iy)
{
    std::vector<unsigned short> src(kCount, 0);
    std::vector<unsigned short> dst(kCount, 0);
    src[iy * kWidth + ix] = static_cast<unsigned short>(kProbe);
    u.Transform(dst.data(), src.data());
    return dst[oy * kWidth + ox] / kProbe;
}

struct EntryCase {
    unsigned outX, outY; // output pixel
    unsigned x, y;       // top-left input pixel of the sampled block
    double w[4];         // weights of (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)
};

void PrintTo(const EntryCase& c, std::ostream* out)
{
    *out << "output (" << c.outX << ", " << c.outY << ")";
}

class UndistortionEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(UndistortionEntry, SamplesItsBlockWithBilinearWeights)
{
    const EntryCase& c = GetParam();
    Undistortion u;
    ASSERT_EQ(u.Setup(kWidth, kHeight, 0.6), 0);
    const unsigned block[4][2] = {{c.x, c.y}, {c.x + 1, c.y}, {c.x, c.y + 1}, {c.x + 1, c.y + 1}};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(Weight(u, c.outX, c.outY, block[k][0], block[k][1]), c.w[k], 2e-5) << "weight " << k;
    // Nothing outside the block: the weights account for the whole value.
    std::vector<unsigned short> src(kCount, 1000);
    for (const auto& p : block)
        src[p[1] * kWidth + p[0]] = 0;
    std::vector<unsigned short> dst(kCount);
    u.Transform(dst.data(), src.data());
    EXPECT_EQ(dst[c.outY * kWidth + c.outX], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndistortionEntry,
                         testing::Values(EntryCase{40, 30, 39, 29, {0.25, 0.25, 0.25, 0.25}},
                                         EntryCase{0, 0, 2, 1, {0.56225, 0.02763, 0.39092, 0.01921}},
                                         EntryCase{79, 59, 76, 56, {0.21764, 0.03594, 0.64063, 0.10579}}));

std::vector<unsigned short> TransformUniform(Undistortion& u, unsigned short word)
{
    std::vector<unsigned short> src(kCount, word);
    std::vector<unsigned short> dst(kCount, 0);
    u.Transform(dst.data(), src.data());
    return dst;
}

// Strength 0 (k infinite) and a strength that is not a number give every radius but the centre's a sample
// point that is not a number: those pixels take the fallback, whose weights add up to 0.999999.
TEST(Undistortion, UnsamplablePixelsFallBackToTheirOwnBlock)
{
    for (double strength : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        Undistortion u;
        ASSERT_EQ(u.Setup(kWidth, kHeight, strength), 0);
        const std::vector<unsigned short> dst = TransformUniform(u, 30000);
        for (unsigned i = 0; i < kCount; ++i)
            ASSERT_EQ(dst[i], i == 30 * kWidth + 40 ? 30000 : 29999) << "pixel " << i << " strength " << strength;
        EXPECT_NEAR(Weight(u, 10, 10, 11, 11), 0.249999, 2e-5);
    }
}

TEST(Undistortion, RefusesStrengthsOutsideZeroToWidthAndKeepsItsTable)
{
    Undistortion u;
    ASSERT_EQ(u.Setup(kWidth, kHeight, 0.6), 0);
    const std::vector<unsigned short> before = TransformUniform(u, 30000);
    EXPECT_EQ(u.SetStrength(81.0), 22);
    EXPECT_EQ(u.SetStrength(-0.1), 22);
    EXPECT_EQ(u.SetStrength(std::numeric_limits<double>::infinity()), 22);
    EXPECT_EQ(TransformUniform(u, 30000), before);
    EXPECT_EQ(u.SetStrength(80.0), 0);
    EXPECT_EQ(u.SetStrength(0.7), 0);
}

TEST(Undistortion, RefusesImagesBelowThreePixels)
{
    for (const auto& [w, h] : {std::pair{2u, 60u}, std::pair{80u, 2u}, std::pair{0u, 0u}}) {
        Undistortion u;
        EXPECT_EQ(u.Setup(w, h, 0.6), 22) << w << " x " << h;
        EXPECT_EQ(u.SetStrength(0.6), 22);
    }
    Undistortion smallest;
    EXPECT_EQ(smallest.Setup(3, 3, 1.0), 0);
    std::vector<unsigned short> src(9, 500), dst(9, 0);
    smallest.Transform(dst.data(), src.data());
    for (unsigned short v : dst)
        EXPECT_GE(v, 499);
}

} // namespace
