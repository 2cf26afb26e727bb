// Blocks of the three-fold magnification in vector lanes (AVX2 and AVX-512 for 32-bit images, NEON for
// 24- and 32-bit ones), all but the left and right edges.
#ifndef KORVAN_RENDER_MAGNIFY_WIDE_H
#define KORVAN_RENDER_MAGNIFY_WIDE_H

#include <cstddef>
#include <cstdint>

namespace korvan {

// Writes the blocks of source pixels 1, 2, ... of an interior row (one with rows above and below it),
// several a step, and returns the first pixel it did not write: kept - 1 (the right edge) when the row has
// eight interior pixels or more, else 1. Only the three colour bytes of an output pixel are stored, under a
// byte mask.
size_t MagnifyInteriorRowAvx512(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);

// The same for every row of the image (height 2 or more), top and bottom rows included, at once,
// returning the first pixel of each that it did not write. The colour bytes are merged with the buffer's
// fourth bytes.
size_t MagnifyColumnsAvx2(const uint8_t* src, size_t kept, size_t height, size_t srcRow, uint8_t* out,
                           size_t outRow);
// An interior row as MagnifyInteriorRowAvx512 writes it, with Advanced SIMD on 64-bit ARM, sixteen pixels a step, for 24-bit and 32-bit images (whose
// fourth bytes it keeps); it writes all interior blocks when the row has sixteen interior pixels or more.
size_t MagnifyInteriorRow24Neon(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);
size_t MagnifyInteriorRow32Neon(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);

} // namespace korvan

#endif // KORVAN_RENDER_MAGNIFY_WIDE_H
