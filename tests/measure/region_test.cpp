// Which pixels each kind of region covers, seen through the public table functions.
#include "support/region_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Small enough that a picture of every pixel fits in a few lines.
constexpr unsigned kWidth = 9, kHeight = 7;

KrRegion Region(unsigned kind, const std::vector<int>& xy)
{
    return korvan::test::MakeRegion(kind, xy);
}

// The region's pixels as a picture ('#' inside, '.' outside), found by raising one pixel at a time
// and asking whether the region's maximum sees it.
std::string Picture(const KrRegion& region)
{
    // Background is 100 and the probe is 200. The region's maximum reaches 200 only when the
    // raised pixel is one of its own, so each of the 63 calls tests one pixel.
    std::vector<unsigned short> table(kWidth * kHeight, 100);
    std::string picture;
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            table[y * kWidth + x] = 200;
            KrRegionStats stats{};
            const unsigned status =
                KrLib_MeasureTableRegion(table.data(), kWidth, kHeight, 100, &region, nullptr, 0, nullptr, &stats);
            EXPECT_EQ(status, 0u);
            picture += stats.maxWord == 200 ? '#' : '.';
            // Lowered again so that exactly one pixel is raised at each probe.
            table[y * kWidth + x] = 100;
        }
        picture += '\n';
    }
    return picture;
}

struct ShapeCase {
    const char* name;
    KrRegion region;
    const char* picture;
};

// Lets the test log show the case's name instead of the KrRegion's bytes.
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegionShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RegionShape, CoversExactlyItsPixels)
{
    const ShapeCase& c = GetParam();
    EXPECT_EQ(Picture(c.region), c.picture);
    // The pixel count agrees with the picture.
    std::vector<unsigned short> table(kWidth * kHeight, 1);
    KrRegionStats stats{};
    ASSERT_EQ(KrLib_MeasureTableRegion(table.data(), kWidth, kHeight, 100, &c.region, nullptr, 0, nullptr, &stats),
              KR_STATUS_OK);
    const std::string picture = c.picture;
    EXPECT_EQ(stats.pixels, static_cast<unsigned>(std::count(picture.begin(), picture.end(), '#')));
}

// Traced cases: corners (5,3) and (2,1) give columns 2-5 and rows 1-3, 12 pixels. (-4,5) to (2,40)
// clips to columns 0-2 and rows 5-6. The flat ellipse from x = -3 to 3 on row 4 keeps columns 0-3.
// The square polygon from 1 to 5 by 1 to 4 keeps columns 1-4 and rows 1-3.
const ShapeCase kShapes[] = {
    {"Point", Region(KR_REGION_POINT, {3, 2}),
     ".........\n"
     ".........\n"
     "...#.....\n"
     ".........\n"
     ".........\n"
     ".........\n"
     ".........\n"},
    {"RectangleCornersInAnyOrder", Region(KR_REGION_RECTANGLE, {5, 3, 2, 1}),
     ".........\n"
     "..####...\n"
     "..####...\n"
     "..####...\n"
     ".........\n"
     ".........\n"
     ".........\n"},
    {"RectangleClippedToTheFrame", Region(KR_REGION_RECTANGLE, {-4, 5, 2, 40}),
     ".........\n"
     ".........\n"
     ".........\n"
     ".........\n"
     ".........\n"
     "###......\n"
     "###......\n"},
    {"EllipseInsideItsBox", Region(KR_REGION_ELLIPSE, {1, 0, 7, 6}),
     "...###...\n"
     "..#####..\n"
     ".#######.\n"
     ".#######.\n"
     ".#######.\n"
     "..#####..\n"
     "...###...\n"},
    {"FlatEllipseIsARowAndClips", Region(KR_REGION_ELLIPSE, {-3, 4, 3, 4}),
     ".........\n"
     ".........\n"
     ".........\n"
     ".........\n"
     "####.....\n"
     ".........\n"
     ".........\n"},
    // Half-open edges: the right and bottom edges of the square stay outside.
    {"PolygonSquare", Region(KR_REGION_POLYGON, {1, 1, 5, 1, 5, 4, 1, 4}),
     ".........\n"
     ".####....\n"
     ".####....\n"
     ".####....\n"
     ".........\n"
     ".........\n"
     ".........\n"},
    {"PolygonTriangle", Region(KR_REGION_POLYGON, {0, 0, 8, 0, 0, 6}),
     "########.\n"
     "#######..\n"
     "######...\n"
     "####.....\n"
     "###......\n"
     "##.......\n"
     ".........\n"},
    // A self-crossing star: the even-odd rule leaves its centre out.
    {"PolygonEvenOddLeavesTheCentreOfAStarOut", Region(KR_REGION_POLYGON, {4, 0, 7, 6, 0, 2, 8, 2, 1, 6}),
     ".........\n"
     "....#....\n"
     "###..###.\n"
     "..#...#..\n"
     "..##.#...\n"
     "..#...#..\n"
     ".........\n"},
};

// Names each instance after its case, so case names must stay valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Kinds, RegionShape, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Resolution 1 makes each kelvin value equal its word. The 64-slot buffer is cut to the pixel
// count the call reports.
std::vector<double> Profile(const KrRegion& line, const std::vector<unsigned short>& table, unsigned width,
                            unsigned height)
{
    std::vector<double> kelvin(64);
    unsigned pixels = 0;
    EXPECT_EQ(KrLib_MeasureTableLine(table.data(), width, height, 1, &line, kelvin.data(), 64, &pixels), KR_STATUS_OK);
    kelvin.resize(pixels);
    return kelvin;
}

// A table whose words are the pixel index, so a profile lists the pixels it visited.
std::vector<unsigned short> IndexTable(unsigned width, unsigned height)
{
    // Each word is its pixel index, which fits in an unsigned short for the 10 by 10 tables used
    // here.
    std::vector<unsigned short> table(width * height);
    for (unsigned i = 0; i < table.size(); ++i)
        table[i] = static_cast<unsigned short>(i);
    return table;
}

TEST(LineProfile, FollowsBresenhamPixelsFromTheFirstVertex)
{
    // Index tables encode position: with a width of 10, word 23 is (3,2).
    const auto table = IndexTable(10, 10);
    // Shallow: (0,0) (1,1) (2,1) (3,2) (4,2) -- halves round away from the first vertex.
    EXPECT_EQ(Profile(Region(KR_REGION_LINE, {0, 0, 4, 2}), table, 10, 10),
              (std::vector<double>{0, 11, 12, 23, 24}));
    // Steep and backwards: (2,4) (1,3) (1,2) (0,1) (0,0).
    EXPECT_EQ(Profile(Region(KR_REGION_LINE, {2, 4, 0, 0}), table, 10, 10),
              (std::vector<double>{42, 31, 21, 10, 0}));
    // A single pixel.
    EXPECT_EQ(Profile(Region(KR_REGION_LINE, {7, 7, 7, 7}), table, 10, 10), (std::vector<double>{77}));
}

TEST(LineProfile, KeepsOnlyThePixelsInsideTheFrame)
{
    const auto table = IndexTable(10, 10);
    // Only row 3's columns 0 to 9 lie in the frame, giving the words 30 to 39.
    EXPECT_EQ(Profile(Region(KR_REGION_LINE, {-5, 3, 12, 3}), table, 10, 10),
              (std::vector<double>{30, 31, 32, 33, 34, 35, 36, 37, 38, 39}));
    // Far-off ends cost no more than the visible part; the diagonal stays exact.
    const auto far = Profile(Region(KR_REGION_LINE, {-2000000000, -2000000000, 2000000000, 2000000000}), table, 10, 10);
    // Ends at ±2e9 still yield exactly the main diagonal (k,k), whose words are 11k for k from 0
    // to 9.
    EXPECT_EQ(far, (std::vector<double>{0, 11, 22, 33, 44, 55, 66, 77, 88, 99}));
}

TEST(LineProfile, ReportsTheLengthWhenTheBufferIsShort)
{
    const auto table = IndexTable(10, 10);
    const KrRegion line = Region(KR_REGION_LINE, {0, 0, 9, 0});
    double kelvin[4];
    unsigned pixels = 0;
    // A 4-slot buffer for a 10-pixel line fails with NOT_ENOUGH_SIZE, yet the call still reports
    // 10, the size the caller needs.
    EXPECT_EQ(KrLib_MeasureTableLine(table.data(), 10, 10, 100, &line, kelvin, 4, &pixels), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(pixels, 10u);
}

} // namespace
