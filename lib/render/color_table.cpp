// The iron and rainbow colour tables, built once at compile time from their sample rows, and the grey ramp.
#include "render/color_table.h"

#include "core/output_mode.h"

#include "korvan.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace korvan {
namespace {

using Table = std::array<uint32_t, kColorTableSize>;

// One row of samples: index, then red, green, blue. Every 32nd entry and the last are given.
struct Sample {
    int index;
    int rgb[3];
};
// There are 32 rows at steps of 32, covering 0 to 992, plus a final row at 1023, the last table
// index.
constexpr std::size_t kSampleCount = 33;

// Rows must ascend, the first at index 0 and the last at 1023: the builders fill every index from
// one row up to just before the next.
constexpr Sample kIronSamples[kSampleCount] = {
    {0, {0, 0, 0}},          {32, {0, 0, 20}},        {64, {0, 0, 40}},        {96, {0, 0, 60}},
    {128, {0, 0, 80}},       {160, {0, 30, 100}},     {192, {0, 60, 120}},     {224, {0, 90, 140}},
    {256, {0, 120, 160}},    {288, {12, 109, 160}},   {320, {25, 99, 160}},    {352, {38, 89, 160}},
    {384, {51, 79, 160}},    {416, {63, 69, 160}},    {448, {76, 59, 160}},    {480, {89, 49, 160}},
    {512, {102, 39, 160}},   {544, {114, 29, 146}},   {576, {127, 19, 133}},   {608, {140, 9, 119}},
    {640, {153, 0, 106}},    {672, {166, 21, 93}},    {704, {178, 42, 79}},    {736, {191, 63, 66}},
    {768, {204, 85, 53}},    {800, {217, 106, 39}},   {832, {229, 127, 26}},   {864, {242, 149, 12}},
    {896, {255, 170, 0}},    {928, {255, 191, 64}},   {960, {255, 213, 128}},  {992, {255, 234, 192}},
    {1023, {255, 255, 255}},
};

constexpr Sample kRainbowSamples[kSampleCount] = {
    {0, {0, 0, 0}},          {32, {33, 0, 29}},       {64, {68, 0, 76}},       {96, {82, 0, 105}},
    {128, {87, 0, 148}},     {160, {78, 0, 182}},     {192, {59, 0, 215}},     {224, {33, 0, 249}},
    {256, {0, 6, 255}},      {288, {0, 44, 255}},     {320, {0, 89, 255}},     {352, {0, 122, 255}},
    {384, {0, 164, 255}},    {416, {0, 202, 255}},    {448, {0, 244, 255}},    {480, {0, 255, 225}},
    {512, {0, 255, 189}},    {544, {0, 255, 145}},    {576, {0, 255, 109}},    {608, {0, 255, 68}},
    {640, {0, 255, 25}},     {672, {9, 255, 0}},      {704, {54, 255, 0}},     {736, {96, 255, 0}},
    {768, {142, 255, 0}},    {800, {191, 255, 0}},    {832, {245, 255, 0}},    {864, {255, 229, 0}},
    {896, {255, 185, 0}},    {928, {255, 145, 0}},    {960, {255, 102, 0}},    {992, {255, 51, 0}},
    {1023, {255, 0, 0}},
};

// Packs into 0x00RRGGBB; each channel must already lie in 0..255 or it spills into the
// neighbouring byte.
constexpr uint32_t Pack(const int rgb[3])
{
    return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]);
}

// Clamps to 0..255 and rounds half up, so a cubic value slightly outside the channel range cannot
// spill into another channel in Pack.
constexpr int RoundToChannel(double v)
{
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<int>(v + 0.5);
}

// The iron channels are straight lines whose corners all fall on sample rows, so a straight line between
// neighbouring rows (rounded to nearest) stays on them.
constexpr Table BuildIron()
{
    Table table{};
    for (std::size_t s = 0; s + 1 < kSampleCount; ++s) {
        const Sample& a = kIronSamples[s];
        const Sample& b = kIronSamples[s + 1];
        // The gap is 32 for every pair of rows but the last, where 1023 - 992 = 31.
        const int h = b.index - a.index;
        for (int i = a.index; i < b.index; ++i) {
            int rgb[3] = {};
            for (int c = 0; c < 3; ++c) {
                // round(a + (b - a) * t) in integers: floor((2 * num + h) / (2 * h)), num >= 0 after the shift
                const int num = a.rgb[c] * h + (b.rgb[c] - a.rgb[c]) * (i - a.index);
                // Example: green from row 256 (120) to row 288 (109), h = 32, i = 260: num = 3840
                // - 44 = 3796, and (7592 + 32) / 64 = 119, the rounded 118.625.
                rgb[c] = (2 * num + h) / (2 * h);
            }
            table[static_cast<std::size_t>(i)] = Pack(rgb);
        }
    }
    // The loop stops before each next row's index, so index 1023 is never written there; it takes
    // the last row directly.
    table[kColorTableSize - 1] = Pack(kIronSamples[kSampleCount - 1].rgb);
    return table;
}

// Monotone piecewise-cubic Hermite interpolation through the rainbow rows, one channel at a time: it passes
// through every row, is smooth between them and never overshoots a row's neighbours (Fritsch-Butland slopes).
constexpr double EndSlope(double h0, double h1, double d0, double d1)
{
    // A three-point estimate from the first two gaps and secants; the checks below keep it from
    // turning the curve the wrong way at the end.
    double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    // The slope is zero when its sign differs from the first secant's, or when the first stretch
    // is flat.
    if ((m > 0.0) != (d0 > 0.0) || d0 == 0.0)
        return 0.0;
    // When the secants change sign, the slope is held to three times the first secant, so the end
    // segment does not overshoot.
    if ((d0 > 0.0) != (d1 > 0.0) && (m > 0.0 ? m : -m) > 3.0 * (d0 > 0.0 ? d0 : -d0))
        return 3.0 * d0;
    return m;
}

constexpr Table BuildRainbow()
{
    double slope[3][kSampleCount] = {};
    for (int c = 0; c < 3; ++c) {
        double h[kSampleCount - 1] = {};
        double delta[kSampleCount - 1] = {};
        for (std::size_t s = 0; s + 1 < kSampleCount; ++s) {
            h[s] = kRainbowSamples[s + 1].index - kRainbowSamples[s].index;
            delta[s] = (kRainbowSamples[s + 1].rgb[c] - kRainbowSamples[s].rgb[c]) / h[s];
        }
        for (std::size_t s = 1; s + 1 < kSampleCount; ++s) {
            // The slope stays at the zero it was initialised with.
            if (delta[s - 1] * delta[s] <= 0.0)
                continue; // a turning point or a flat stretch: level tangent
            const double w1 = 2.0 * h[s] + h[s - 1];
            const double w2 = h[s] + 2.0 * h[s - 1];
            // A weighted harmonic mean of the two secants: with both gaps 32, w1 = w2 = 96, so
            // secants 1 and 0.5 give 2 / (1 + 2) = 0.667, nearer the smaller one.
            slope[c][s] = (w1 + w2) / (w1 / delta[s - 1] + w2 / delta[s]);
        }
        slope[c][0] = EndSlope(h[0], h[1], delta[0], delta[1]);
        constexpr std::size_t last = kSampleCount - 1;
        // The last end is estimated from the far side, so the final gap of 31 is passed as h0 and
        // its secant as d0.
        slope[c][last] = EndSlope(h[last - 1], h[last - 2], delta[last - 1], delta[last - 2]);
    }

    Table table{};
    for (std::size_t s = 0; s + 1 < kSampleCount; ++s) {
        const Sample& a = kRainbowSamples[s];
        const Sample& b = kRainbowSamples[s + 1];
        const double h = b.index - a.index;
        for (int i = a.index; i < b.index; ++i) {
            // t runs from 0 up to just under 1. The slopes are per index step, so they are scaled
            // by h in the Hermite basis below.
            const double t = (i - a.index) / h;
            const double t2 = t * t;
            const double t3 = t2 * t;
            int rgb[3] = {};
            for (int c = 0; c < 3; ++c) {
                // At t = 0 only the first term remains, so each row's own index gets exactly that
                // row's value.
                const double v = (2 * t3 - 3 * t2 + 1) * a.rgb[c] + (t3 - 2 * t2 + t) * h * slope[c][s] +
                                 (-2 * t3 + 3 * t2) * b.rgb[c] + (t3 - t2) * h * slope[c][s + 1];
                rgb[c] = RoundToChannel(v);
            }
            table[static_cast<std::size_t>(i)] = Pack(rgb);
        }
    }
    // As with iron, index 1023 is past the loop and takes the final row directly.
    table[kColorTableSize - 1] = Pack(kRainbowSamples[kSampleCount - 1].rgb);
    return table;
}

// Grey for the grey modes: entry i is grey i up to 255; the levels above stay white.
constexpr Table BuildGreyRamp()
{
    Table table{};
    for (uint32_t i = 0; i < kColorTableSize; ++i) {
        // Example: entry 100 gives 0x646464.
        const uint32_t g = i < 255 ? i : 255;
        table[i] = g << 16 | g << 8 | g;
    }
    return table;
}

constexpr Table kIron = BuildIron();
constexpr Table kRainbow = BuildRainbow();
constexpr Table kGreyRamp = BuildGreyRamp();

using PixelTable = std::array<PixelBytes, kColorTableSize>;
constexpr PixelTable BuildPixels(const Table& table, bool bgr)
{
    PixelTable pixels{};
    for (std::size_t i = 0; i < kColorTableSize; ++i) {
        const uint32_t c = table[i];
        const auto r = static_cast<uint8_t>(c >> 16);
        const auto g = static_cast<uint8_t>(c >> 8);
        const auto b = static_cast<uint8_t>(c);
        // Alpha is always 255. The 24-bit output uses the first three bytes of the same entry.
        pixels[i] = bgr ? PixelBytes{{b, g, r, 255}} : PixelBytes{{r, g, b, 255}};
    }
    return pixels;
}

using Rgb565Table = std::array<uint16_t, kColorTableSize>;
constexpr Rgb565Table BuildRgb565(const Table& table)
{
    Rgb565Table words{};
    for (std::size_t i = 0; i < kColorTableSize; ++i) {
        const uint32_t c = table[i];
        // Keeps the top 5 bits of red, 6 of green and 5 of blue: (255, 170, 0) gives 31 << 11 | 42
        // << 5 | 0 = 0xFD40.
        words[i] = static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
    }
    return words;
}

// Indexed by ColorTableKind, then by byte order (RGB, BGR).
constexpr PixelTable kPixels[3][2] = {
    {BuildPixels(kGreyRamp, false), BuildPixels(kGreyRamp, true)},
    {BuildPixels(kIron, false), BuildPixels(kIron, true)},
    {BuildPixels(kRainbow, false), BuildPixels(kRainbow, true)},
};
// The order must match the enum: GreyRamp, Iron, Rainbow.
constexpr Rgb565Table kRgb565[3] = {BuildRgb565(kGreyRamp), BuildRgb565(kIron), BuildRgb565(kRainbow)};

} // namespace

const PixelBytes* ColorTablePixels(ColorTableKind kind, bool bgr)
{
    // The enum's value picks the row, and bgr picks the column.
    return kPixels[static_cast<int>(kind)][bgr ? 1 : 0].data();
}

const uint16_t* ColorTableRgb565(ColorTableKind kind)
{
    return kRgb565[static_cast<int>(kind)].data();
}

ColorTableKind ColorTableKindForMode(unsigned mode)
{
    ImageMode image{};
    // A mode that ParseImageMode rejects draws with the grey ramp.
    if (!ParseImageMode(mode, &image))
        return ColorTableKind::GreyRamp;
    switch (image.family) {
    case KR_OUTPUT_IRON_RGB24:
    case KR_OUTPUT_IRON_RGB32:
    case KR_OUTPUT_IRON_RGB565:
        return ColorTableKind::Iron;
    case KR_OUTPUT_RAINBOW_RGB24:
    case KR_OUTPUT_RAINBOW_RGB32:
    case KR_OUTPUT_RAINBOW_RGB565:
        return ColorTableKind::Rainbow;
    default:
        return ColorTableKind::GreyRamp;
    }
}

const uint32_t* ColorTableData(ColorTableKind kind)
{
    switch (kind) {
    case ColorTableKind::Iron:
        return kIron.data();
    case ColorTableKind::Rainbow:
        return kRainbow.data();
    case ColorTableKind::GreyRamp:
        break;
    }
    // GreyRamp and any other value reach this line.
    return kGreyRamp.data();
}

} // namespace korvan

extern "C" {

// Declared extern in korvan.h, so the constant keeps external linkage.
const unsigned int g_colTabSize = korvan::kColorTableSize;

// Every mode has the same table size, so the argument is ignored.
unsigned int KrLib_GetColorTableSize(unsigned int)
{
    return korvan::kColorTableSize;
}

void KrLib_GetColorTable(unsigned int mode, unsigned int* table)
{
    // There is no status to return, so a null buffer is simply left alone.
    if (!table)
        return;
    const uint32_t* data = korvan::ColorTableData(korvan::ColorTableKindForMode(mode));
    // The caller's buffer must hold kColorTableSize entries.
    std::copy(data, data + korvan::kColorTableSize, table);
}

} // extern "C"
