// The iron and rainbow colour tables, the grey ramp and which output mode draws with which.
#include <gtest/gtest.h>

#include <korvan.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using Table = std::array<unsigned int, 1024>;

// Copies the 1024-entry table that a mode draws with into a zeroed array.
Table GetTable(unsigned int mode)
{
    Table t{};
    KrLib_GetColorTable(mode, t.data());
    return t;
}

// Packed as 0xRRGGBB: red is bits 16–23, green bits 8–15 and blue bits 0–7. For example,
// 0x00FFA000 gives red 255, green 160 and blue 0.
int Channel(unsigned int entry, int c) // 0 red, 1 green, 2 blue
{
    return static_cast<int>(entry >> (16 - 8 * c) & 0xFF);
}

// One index into both tables, with the exact red, green and blue values expected there.
struct SampleRow {
    int index;
    int iron[3];
    int rainbow[3];
};

// Rows are spaced every 32 entries and end at 1023, the last entry. The rainbow smoothness test
// also uses them as segment ends.
const SampleRow kSampleRows[] = {
    {0, {0, 0, 0}, {0, 0, 0}},           {32, {0, 0, 20}, {33, 0, 29}},        {64, {0, 0, 40}, {68, 0, 76}},
    {96, {0, 0, 60}, {82, 0, 105}},      {128, {0, 0, 80}, {87, 0, 148}},      {160, {0, 30, 100}, {78, 0, 182}},
    {192, {0, 60, 120}, {59, 0, 215}},   {224, {0, 90, 140}, {33, 0, 249}},    {256, {0, 120, 160}, {0, 6, 255}},
    {288, {12, 109, 160}, {0, 44, 255}}, {320, {25, 99, 160}, {0, 89, 255}},   {352, {38, 89, 160}, {0, 122, 255}},
    {384, {51, 79, 160}, {0, 164, 255}}, {416, {63, 69, 160}, {0, 202, 255}},  {448, {76, 59, 160}, {0, 244, 255}},
    {480, {89, 49, 160}, {0, 255, 225}}, {512, {102, 39, 160}, {0, 255, 189}}, {544, {114, 29, 146}, {0, 255, 145}},
    {576, {127, 19, 133}, {0, 255, 109}}, {608, {140, 9, 119}, {0, 255, 68}},  {640, {153, 0, 106}, {0, 255, 25}},
    {672, {166, 21, 93}, {9, 255, 0}},   {704, {178, 42, 79}, {54, 255, 0}},   {736, {191, 63, 66}, {96, 255, 0}},
    {768, {204, 85, 53}, {142, 255, 0}}, {800, {217, 106, 39}, {191, 255, 0}}, {832, {229, 127, 26}, {245, 255, 0}},
    {864, {242, 149, 12}, {255, 229, 0}}, {896, {255, 170, 0}, {255, 185, 0}}, {928, {255, 191, 64}, {255, 145, 0}},
    {960, {255, 213, 128}, {255, 102, 0}}, {992, {255, 234, 192}, {255, 51, 0}}, {1023, {255, 255, 255}, {255, 0, 0}},
};

TEST(ColorTable, ReproducesEverySampleRow)
{
    const Table iron = GetTable(20);
    const Table rainbow = GetTable(40);
    for (const SampleRow& row : kSampleRows) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(Channel(iron[row.index], c), row.iron[c]) << "iron entry " << row.index << " channel " << c;
            EXPECT_EQ(Channel(rainbow[row.index], c), row.rainbow[c])
                << "rainbow entry " << row.index << " channel " << c;
        }
    }
    // Iron entries never set any bit above the 24 colour bits.
    for (unsigned int entry : iron)
        EXPECT_EQ(entry >> 24, 0u);
}

// Each iron channel follows straight lines through its corner points, every entry within 2 of them.
TEST(ColorTable, IronFollowsItsLines)
{
    struct Point {
        int index;
        int value;
    };
    // The corner points of each channel, in the order red, green, blue. For example, red goes from
    // 0 at entry 256 to 255 at entry 896, so entry 576 lies on the line at 0 + 255 × 320 / 640 =
    // 127.5, and the sample row's 127 is within 2.
    const std::vector<Point> lines[3] = {
        {{0, 0}, {256, 0}, {896, 255}, {1023, 255}},
        {{0, 0}, {128, 0}, {256, 120}, {640, 0}, {1023, 255}},
        {{0, 0}, {256, 160}, {512, 160}, {896, 0}, {1023, 255}},
    };
    // Mode 30 is used here; the mode test shows that it draws with the same table as mode 20.
    const Table iron = GetTable(30);
    for (int c = 0; c < 3; ++c) {
        for (size_t p = 0; p + 1 < lines[c].size(); ++p) {
            const Point a = lines[c][p];
            const Point b = lines[c][p + 1];
            for (int i = a.index; i <= b.index; ++i) {
                // Linear interpolation between the two corner points a and b, done in double so
                // the tolerance is measured against the exact line.
                const double line = a.value + (b.value - a.value) * double(i - a.index) / (b.index - a.index);
                EXPECT_NEAR(Channel(iron[i], c), line, 2.0) << "entry " << i << " channel " << c;
            }
        }
    }
}

// Between two sample rows the rainbow runs monotonically from one to the other, in small steps.
TEST(ColorTable, RainbowRunsSmoothlyBetweenSamples)
{
    const Table rainbow = GetTable(50);
    // Each pair of adjacent sample rows forms one segment. Step i compares entries i and i+1, so
    // the last step of a segment ends exactly on b's index, and entry 1023 is never overrun.
    for (size_t s = 0; s + 1 < std::size(kSampleRows); ++s) {
        const SampleRow& a = kSampleRows[s];
        const SampleRow& b = kSampleRows[s + 1];
        for (int c = 0; c < 3; ++c) {
            // The sign of the change between the segment ends decides which way every step may go.
            // For example, green in the rainbow rises from 6 at entry 256 to 44 at entry 288, so
            // every step there must be 0 to 3.
            const int direction = b.rainbow[c] > a.rainbow[c] ? 1 : (b.rainbow[c] < a.rainbow[c] ? -1 : 0);
            for (int i = a.index; i < b.index; ++i) {
                const int step = Channel(rainbow[i + 1], c) - Channel(rainbow[i], c);
                EXPECT_LE(std::abs(step), 3) << "entry " << i << " channel " << c;
                EXPECT_GE(step * direction, 0) << "entry " << i << " channel " << c;
                // A channel equal at both ends must stay flat the whole way, not rise and fall
                // back.
                if (direction == 0) {
                    EXPECT_EQ(step, 0) << "entry " << i << " channel " << c;
                }
            }
        }
    }
}

TEST(ColorTable, ModesSelectTheirTable)
{
    const Table iron = GetTable(20);
    const Table rainbow = GetTable(40);
    const Table grey = GetTable(10);
    EXPECT_NE(iron, rainbow);
    // Modes 20–22, 30–32 and 70–72 use iron; 40–42, 50–52 and 80–82 use rainbow. Any other listed
    // mode, including 23, 83 and 1000, falls back to grey.
    for (unsigned int mode : {21u, 22u, 30u, 31u, 32u, 70u, 71u, 72u})
        EXPECT_EQ(GetTable(mode), iron) << "mode " << mode;
    for (unsigned int mode : {41u, 42u, 50u, 51u, 52u, 80u, 81u, 82u})
        EXPECT_EQ(GetTable(mode), rainbow) << "mode " << mode;
    for (unsigned int mode : {0u, 1u, 9u, 11u, 23u, 60u, 62u, 83u, 1000u})
        EXPECT_EQ(GetTable(mode), grey) << "mode " << mode;

    // The grey ramp: grey i for the first 256 entries, white above.
    for (unsigned int i = 0; i < 1024; ++i) {
        // Entry 200 gives 0x00C8C8C8, and entries from 256 up stay at 0x00FFFFFF.
        const unsigned int g = i < 256 ? i : 255;
        EXPECT_EQ(grey[i], g << 16 | g << 8 | g) << "entry " << i;
    }
    // Returning is all that is checked here: a null destination must not be written through.
    KrLib_GetColorTable(20, nullptr); // tolerated: nothing to write to
}

TEST(ColorTable, SizeIsTheLevelCountForEveryMode)
{
    // The global size and the size reported for every mode agree.
    EXPECT_EQ(g_colTabSize, 1024u);
    for (unsigned int mode : {0u, 11u, 40u, 1000u})
        EXPECT_EQ(KrLib_GetColorTableSize(mode), 1024u) << "mode " << mode;
}

} // namespace
