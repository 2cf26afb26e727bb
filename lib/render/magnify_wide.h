// Interior blocks of the three-fold magnification of 32-bit images, eight source pixels a step with AVX2
// and sixteen with AVX-512.
#ifndef KORVAN_RENDER_MAGNIFY_WIDE_H
#define KORVAN_RENDER_MAGNIFY_WIDE_H

#include <cstddef>
#include <cstdint>

namespace korvan {

// Writes the blocks of source pixels 1, 2, ... of an interior row (one with rows above and below it),
// several a step, and returns the first pixel it did not write: kept - 1 (the right edge) when the row has
// eight interior pixels or more, else 1. Only the three colour bytes of an output pixel are stored: the AVX2
// kernel merges them with the buffer's fourth bytes, the AVX-512 one stores them under a byte mask.
size_t MagnifyInteriorRowAvx2(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);
size_t MagnifyInteriorRowAvx512(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);

// The same with Advanced SIMD on 64-bit ARM, sixteen pixels a step, for 24-bit and 32-bit images (whose
// fourth bytes it keeps); it writes all interior blocks when the row has sixteen interior pixels or more.
size_t MagnifyInteriorRow24Neon(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);
size_t MagnifyInteriorRow32Neon(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);

} // namespace korvan

#endif // KORVAN_RENDER_MAGNIFY_WIDE_H
