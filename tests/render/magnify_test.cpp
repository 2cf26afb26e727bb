// Three-fold magnification: the worked 4 x 4 example, borders, skipped columns, pixel formats, checks.
#include <korvan.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Image = std::vector<unsigned char>;

// Prefill of every output buffer; bytes that must stay unwritten, such as the fourth byte of a
// pixel, are checked against it.
constexpr unsigned char kFiller = 0xA5;

Image Magnify(const Image& src, unsigned width, unsigned height, unsigned bpp, unsigned skip = 0)
{
    // The exact size the output needs: a 3 x 3 block for each kept source pixel.
    Image out(9 * height * (width - skip) * bpp, kFiller);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(KrLib_Magnify3(src.data(), width, height, out.data(), out.size(), bpp, skip), KR_STATUS_OK);
    return out;
}

// First channel of the 4 x 4 example; the other two channels carry other values to catch mixing.
Image Example(unsigned bpp)
{
    Image src(16 * bpp);
    for (unsigned i = 0; i < 16; ++i) {
        // Channel 0 runs 10, 20 .. 160 row by row, so row 0 is 10 20 30 40 and row 1 is 50 60 70
        // 80.
        src[i * bpp] = static_cast<unsigned char>(10 * (i + 1));
        src[i * bpp + 1] = static_cast<unsigned char>(255 - i);
        src[i * bpp + 2] = static_cast<unsigned char>(i % 2 ? 0 : 200);
    }
    return src;
}

std::vector<int> FirstChannelRow(const Image& out, unsigned outWidth, unsigned bpp, unsigned row)
{
    std::vector<int> values;
    for (unsigned x = 0; x < outWidth; ++x)
        values.push_back(out[(row * outWidth + x) * bpp]);
    return values;
}

TEST(Magnify3, WorkedExample)
{
    const Image out = Magnify(Example(3), 4, 4, 3);
    // Output row 0 takes source row 0, which has no row above, so it blends only horizontally:
    // column 2 is (2 x 10 + 20) / 3 = 13 and column 3 is (2 x 20 + 10) / 3 = 16.
    const std::vector<int> top = {10, 10, 13, 16, 20, 23, 26, 30, 33, 36, 40, 40};
    // Row 2 also blends with source row 1: column 0 is (2 x 10 + 50) / 3 = 23, and column 2 is (2
    // x 10 + 20 + 50 + 60) / 5 = 30.
    const std::vector<int> third = {23, 23, 30, 32, 33, 40, 42, 43, 50, 52, 53, 53};
    // Rows 10 and 11 blend only along source row 3, the last row, so the two rows are alike.
    const std::vector<int> bottom = {130, 130, 133, 136, 140, 143, 146, 150, 153, 156, 160, 160};
    EXPECT_EQ(FirstChannelRow(out, 12, 3, 0), top);
    EXPECT_EQ(FirstChannelRow(out, 12, 3, 1), top);
    EXPECT_EQ(FirstChannelRow(out, 12, 3, 2), third);
    EXPECT_EQ(FirstChannelRow(out, 12, 3, 10), bottom);
    EXPECT_EQ(FirstChannelRow(out, 12, 3, 11), bottom);

    // The block of the pixel 60, source (1, 1).
    const std::vector<std::vector<int>> block = {{40, 46, 48}, {56, 60, 63}, {72, 73, 80}};
    for (unsigned r = 0; r < 3; ++r) {
        const std::vector<int> row = FirstChannelRow(out, 12, 3, 3 + r);
        EXPECT_EQ(std::vector<int>(row.begin() + 3, row.begin() + 6), block[r]) << "block row " << r;
    }
}

// Straight reading of the blending rules, one output pixel at a time.
int Expected(const Image& src, unsigned width, unsigned height, unsigned bpp, unsigned skip, unsigned ox,
             unsigned oy, unsigned c)
{
    // Output column ox falls in source column skip + ox / 3, and its place in the block gives the
    // neighbour direction -1, 0 or +1.
    const int x = static_cast<int>(skip + ox / 3), y = static_cast<int>(oy / 3);
    const int dx = static_cast<int>(ox % 3) - 1, dy = static_cast<int>(oy % 3) - 1;
    auto at = [&](int px, int py) { return int{src[(py * width + px) * bpp + c]}; };
    const int p = at(x, y);
    // Skipped columns do not count as neighbours, so the left border is at skip, not 0.
    const bool hasH = dx != 0 && x + dx >= static_cast<int>(skip) && x + dx < static_cast<int>(width);
    const bool hasV = dy != 0 && y + dy >= 0 && y + dy < static_cast<int>(height);
    // Integer division truncates, as in the worked example.
    if (hasH && hasV)
        return (2 * p + at(x + dx, y) + at(x, y + dy) + at(x + dx, y + dy)) / 5;
    if (hasH)
        return (2 * p + at(x + dx, y)) / 3;
    if (hasV)
        return (2 * p + at(x, y + dy)) / 3;
    return p;
}

struct Shape {
    unsigned width, height, bpp, skip;
};

void PrintTo(const Shape& c, std::ostream* out)
{
    *out << c.width << "x" << c.height << " bpp " << c.bpp << " skip " << c.skip;
}

class Magnify3Shapes : public ::testing::TestWithParam<Shape> {};

// Every border strip and corner, with random colours, against the rules; the fourth byte is kept.
TEST_P(Magnify3Shapes, MatchesTheBlendingRules)
{
    const Shape s = GetParam();
    // Each shape has its own seed, so each case repeats its image.
    std::mt19937 random(s.width * 131 + s.height * 7 + s.bpp + s.skip);
    Image src(s.width * s.height * s.bpp);
    for (auto& byte : src)
        byte = static_cast<unsigned char>(random());
    const Image out = Magnify(src, s.width, s.height, s.bpp, s.skip);
    const unsigned outWidth = 3 * (s.width - s.skip), outHeight = 3 * s.height;
    for (unsigned oy = 0; oy < outHeight; ++oy) {
        for (unsigned ox = 0; ox < outWidth; ++ox) {
            const unsigned char* pixel = &out[(oy * outWidth + ox) * s.bpp];
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(pixel[c], Expected(src, s.width, s.height, s.bpp, s.skip, ox, oy, c))
                    << "output (" << ox << ", " << oy << ") channel " << c;
            if (s.bpp == 4) {
                ASSERT_EQ(pixel[3], kFiller);
            }
        }
    }
}

// 3 x 2, and 4 x 3 skipping one, keep three columns and two rows, one more than the refused two
// kept columns and one row.
INSTANTIATE_TEST_SUITE_P(Cases, Magnify3Shapes,
                         ::testing::Values(Shape{4, 4, 3, 0}, Shape{7, 5, 4, 0}, Shape{3, 2, 3, 0},
                                           Shape{4, 3, 3, 1}, Shape{9, 6, 4, 3}, Shape{23, 4, 4, 1}, Shape{20, 4, 3, 2}, Shape{80, 60, 3, 0}),
                         [](const auto& info) {
                             const Shape& s = info.param;
                             return std::to_string(s.width) + "x" + std::to_string(s.height) + "_" +
                                    std::to_string(s.bpp) + "bytes_skip" + std::to_string(s.skip);
                         });

TEST(Magnify3, SkippedColumnsAreNeitherCopiedNorNeighbours)
{
    const Image out = Magnify(Example(3), 4, 4, 3, 1);
    // Source row 0 without column 0 is 20 30 40; column 1 is now the left edge.
    const std::vector<int> top = {20, 20, 23, 26, 30, 33, 36, 40, 40};
    EXPECT_EQ(FirstChannelRow(out, 9, 3, 0), top);
}

TEST(Magnify3, UniformImageStaysUniform)
{
    // A uniform value p gives (2p + p) / 3 = p and (2p + 3p) / 5 = p, so every blend returns 77.
    const Image src(6 * 5 * 4, 77);
    const Image out = Magnify(src, 6, 5, 4);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i % 4 == 3 ? kFiller : 77) << "byte " << i;
}

TEST(Magnify3, RefusedArgumentsWriteNothing)
{
    const Image src = Example(4);
    // 9 x 16 pixels of 4 bytes, 576 bytes, is what an accepted call needs.
    const unsigned whole = 9 * 16 * 4;
    const struct {
        const char* what;
        const unsigned char* src;
        unsigned width, height, outSize, bpp, skip;
        unsigned status;
    } cases[] = {
        {"null source", nullptr, 4, 4, whole, 4, 0, 20},
        {"two bytes per pixel", src.data(), 4, 4, whole, 2, 0, 21},
        {"one byte short", src.data(), 4, 4, whole - 1, 4, 0, 6},
        {"skip the whole width", src.data(), 4, 4, whole, 4, 4, 21},
        {"two kept columns", src.data(), 4, 4, whole, 4, 2, 21},
        {"one row", src.data(), 4, 1, whole, 4, 0, 21},
    };
    // Each case gets a fresh filled buffer, so a write by an earlier case cannot hide or fake one.
    for (const auto& c : cases) {
        Image out(whole, kFiller);
        EXPECT_EQ(KrLib_Magnify3(c.src, c.width, c.height, out.data(), c.outSize, c.bpp, c.skip), c.status) << c.what;
        EXPECT_EQ(out, Image(whole, kFiller)) << c.what;
    }
    // A null output pointer is checked outside the table, whose calls all pass a buffer.
    EXPECT_EQ(KrLib_Magnify3(src.data(), 4, 4, nullptr, whole, 4, 0), KR_STATUS_NULL_POINTER);
}

} // namespace
