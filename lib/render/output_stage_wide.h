// Rows of colour pixels drawn in vector lanes, for processors with AVX2.
#ifndef KORVAN_RENDER_OUTPUT_STAGE_WIDE_H
#define KORVAN_RENDER_OUTPUT_STAGE_WIDE_H

#include "render/gain_wide.h"
#include "render/color_table.h"

#include <cstddef>
#include <cstdint>

namespace korvan {

// What one entry of a word lookup folded with a colour table draws: the pixel's bytes in the output
// format (as many as it has) and the level behind them.
struct DrawnEntry {
    uint8_t bytes[4];
    uint32_t level;
};

// Draws `count` levels (above 1023 shown as 1023) as the 24-bit (rgb24) or 32-bit pixels of `pixels`
// into one line of out. Writes nothing past the line's last pixel.
void DrawColourLevelsAvx2(const uint16_t* levels, const PixelBytes* pixels, uint8_t* out, size_t count, bool rgb24);
// The same with Advanced SIMD on 64-bit ARM (the plain loop elsewhere).
void DrawColourLevelsNeon(const uint16_t* levels, const PixelBytes* pixels, uint8_t* out, size_t count, bool rgb24);

// Draws `count` words through a lookup folded with a colour table (entry `index of word` of drawn,
// bounds as a WordLookup's) into one line of out, 24-bit or 32-bit, and keeps each pixel's level in
// levels unless that is null. Writes nothing past the line's last pixel.
void DrawFoldedAvx2(const uint16_t* words, LookupBounds bounds, const DrawnEntry* drawn, uint16_t* levels, uint8_t* out,
                    size_t count, bool rgb24);

} // namespace korvan

#endif // KORVAN_RENDER_OUTPUT_STAGE_WIDE_H
