// The built-in colour tables (iron, rainbow, grey ramp): 1024 entries of 0x00RRGGBB each.
#ifndef KORVAN_RENDER_COLOR_TABLE_H
#define KORVAN_RENDER_COLOR_TABLE_H

#include <cstdint>

namespace korvan {

// Entries of every colour table, and the number of gain-control levels.
constexpr unsigned kColorTableSize = 1024;

enum class ColorTableKind { GreyRamp, Iron, Rainbow };

// The table an output mode draws with: iron for the tens 20, 30 and 70, rainbow for 40, 50 and 80
// (units digit 0, 1 or 2), the grey ramp for every other number.
ColorTableKind ColorTableKindForMode(unsigned mode);

// Constant data shared by every handle; kColorTableSize entries.
const uint32_t* ColorTableData(ColorTableKind kind);

// The same entries ready to store: the bytes of a 32-bit pixel (B, G, R, 255 when bgr, else R, G, B, 255;
// a 24-bit pixel is the first three), and RGB565 words.
struct PixelBytes {
    uint8_t bytes[4];
};
const PixelBytes* ColorTablePixels(ColorTableKind kind, bool bgr);
const uint16_t* ColorTableRgb565(ColorTableKind kind);

} // namespace korvan

#endif // KORVAN_RENDER_COLOR_TABLE_H
