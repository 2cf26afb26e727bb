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

} // namespace korvan

#endif // KORVAN_RENDER_COLOR_TABLE_H
