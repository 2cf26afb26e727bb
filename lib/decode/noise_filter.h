// Edge-preserving noise filter of a temperature table: each word becomes a weighted mean of itself
// and those of its eight neighbours that lie within the threshold of it.
#ifndef KORVAN_DECODE_NOISE_FILTER_H
#define KORVAN_DECODE_NOISE_FILTER_H

#include "core/internal.h"

namespace korvan {

// The threshold in table units: the handle's setting, scaled for the type B converter's words
// (x 3 at resolution 100, / 3 at resolution 10).
uint32_t NoiseFilterThreshold(const _KrDev* handle);

// Filters `in` into `out` (width x height words; the buffers must not overlap). Weights: 10 for the
// pixel, 10 for each counted orthogonal neighbour, 7 for each counted diagonal one; a neighbour
// counts when it differs from the pixel by less than `threshold`; the result is the weighted mean
// rounded down. Images narrower or lower than 3 pixels are copied unchanged.
void NoiseFilter(const uint16_t* in, uint16_t* out, uint32_t width, uint32_t height, uint32_t threshold);

// The implementations (of the interior rows, or with AVX-512 of whole frames); NoiseFilter takes the
// widest the processor has. All give the same words.
enum class NoiseFilterKernel { Portable, Avx2, Avx512, Neon };
bool NoiseFilterKernelAvailable(NoiseFilterKernel kernel);
void NoiseFilterWith(NoiseFilterKernel kernel, const uint16_t* in, uint16_t* out, uint32_t width, uint32_t height,
                     uint32_t threshold);

} // namespace korvan

#endif // KORVAN_DECODE_NOISE_FILTER_H
