// The noise filter in 16-bit vector lanes, for processors with AVX2, AVX-512 or Advanced SIMD.
#ifndef KORVAN_DECODE_NOISE_FILTER_WIDE_H
#define KORVAN_DECODE_NOISE_FILTER_WIDE_H

#include "core/cpu_features.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvan {

// The wide rows hold each pixel's weighted differences from its neighbours in 16 bits, which the
// threshold bounds: 68 x (threshold - 1) must stay below 32768.
constexpr uint32_t kWideNoiseFilterMaxThreshold = 482;

// Pixels per vector of each kernel.
constexpr size_t kAvx2Lanes = 16;
constexpr size_t kAvx512Lanes = 32;
constexpr size_t kNeonLanes = 8;

// Filters pixels 1 .. width - 2 of `row`, with its neighbours `up` and `down`, into `out`.
// Needs 1 <= threshold <= kWideNoiseFilterMaxThreshold and width - 2 >= kAvx2Lanes.
void FilterRowAvx2(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out, size_t width,
                   uint32_t threshold);

// The same with Advanced SIMD on 64-bit ARM. Needs width - 2 >= kNeonLanes.
void FilterRowNeon(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out, size_t width,
                   uint32_t threshold);

// Filters the whole of `in` (edges and corners too, with masked loads) into `out`. Needs
// 1 <= threshold <= kWideNoiseFilterMaxThreshold, width >= kAvx512Lanes and height >= 2.
void FilterFrameAvx512(const uint16_t* in, uint16_t* out, size_t width, size_t height, uint32_t threshold);

// The division of the wide rows. A pixel with a counted orthogonal and b counted diagonal neighbours
// (0 to 4 each) has the total weight 10 + 10a + 7b, 25 values told apart by the index 5a + b. Its
// new word is c + floor(D / total), with D the weighted sum of its counted differences (|D| < 32768).
// A lane takes the estimate floor(D x m / 2^18), m = floor(2^18 / total), which lies within one of
// the quotient (D x (2^18 / total - m) / 2^18 is below 1/8 in magnitude), and corrects it by the
// remainder.
struct NoiseFilterDivisors {
    std::array<int16_t, 32> total{};      // by index 5a + b; the unused entries stay 0
    std::array<int16_t, 32> multiplier{}; // floor(2^18 / total)
};

constexpr NoiseFilterDivisors MakeNoiseFilterDivisors()
{
    NoiseFilterDivisors divisors;
    for (int orthogonal = 0; orthogonal <= 4; ++orthogonal) {
        for (int diagonal = 0; diagonal <= 4; ++diagonal) {
            const int total = 10 + 10 * orthogonal + 7 * diagonal;
            divisors.total[5 * orthogonal + diagonal] = static_cast<int16_t>(total);
            divisors.multiplier[5 * orthogonal + diagonal] = static_cast<int16_t>((1 << 18) / total);
        }
    }
    return divisors;
}

inline constexpr NoiseFilterDivisors kNoiseFilterDivisors = MakeNoiseFilterDivisors();

// One lane of that division in scalar steps, the same 16-bit operations the vectors take, for tests.
constexpr int16_t NoiseFilterLaneQuotient(int16_t weightedDifference, unsigned index)
{
    const int32_t d = weightedDifference;
    const int32_t total = kNoiseFilterDivisors.total[index];
    const int32_t high = (d * kNoiseFilterDivisors.multiplier[index]) >> 16; // the high half of the product
    const auto estimate = static_cast<int16_t>(high >> 2);
    const auto remainder = static_cast<int16_t>(d - static_cast<int16_t>(estimate * total));
    return static_cast<int16_t>(estimate - (remainder < 0) + (remainder >= total));
}

} // namespace korvan

#endif // KORVAN_DECODE_NOISE_FILTER_WIDE_H
