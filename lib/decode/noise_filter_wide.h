// Interior rows of the noise filter in 16-bit vector lanes, for processors with AVX2 or AVX-512.
#ifndef KORVAN_DECODE_NOISE_FILTER_WIDE_H
#define KORVAN_DECODE_NOISE_FILTER_WIDE_H

#include "core/cpu_features.h"

#include <cstddef>
#include <cstdint>

namespace korvan {

// The wide rows hold each pixel's weighted differences from its neighbours in 16 bits, which the
// threshold bounds: 68 x (threshold - 1) must stay below 32768.
constexpr uint32_t kWideNoiseFilterMaxThreshold = 482;

// Pixels per vector of each kernel: a row needs at least that many interior pixels.
constexpr size_t kAvx2Lanes = 16;
constexpr size_t kAvx512Lanes = 32;

// Filters pixels 1 .. width - 2 of `row`, with its neighbours `up` and `down`, into `out`.
// Needs 1 <= threshold <= kWideNoiseFilterMaxThreshold and width - 2 >= the kernel's lanes.
void FilterRowAvx2(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out, size_t width,
                   uint32_t threshold);
void FilterRowAvx512(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out, size_t width,
                     uint32_t threshold);

} // namespace korvan

#endif // KORVAN_DECODE_NOISE_FILTER_WIDE_H
