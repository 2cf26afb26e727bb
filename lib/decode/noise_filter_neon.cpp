// The noise filter's interior rows in 64-bit ARM's Advanced SIMD: eight 16-bit lanes a step.
//
// The arithmetic is the AVX2 rows' (see noise_filter_wide.cpp): the counted neighbours summed modulo
// 2^16, the total weight and its multiplier picked per lane from the 25 of noise_filter_wide.h (here
// with one four-register byte lookup each), and the quotient estimated from the high half of a product
// and corrected by the remainder. The doubling high half of the product is shifted by one more bit.
#include "decode/noise_filter_wide.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace korvan {

#if defined(__aarch64__) && defined(__ARM_NEON)

namespace {

constexpr int16_t kSelfWeight = 10;

// As in the AVX2 rows: the next step, the last one moved back to end at the last interior pixel.
inline size_t NextStep(size_t x, size_t lanes, size_t width)
{
    if (x + lanes + 1 >= width)
        return 0;
    return x + 2 * lanes + 1 >= width ? width - 1 - lanes : x + lanes;
}

// A table of 32 words as 64 bytes: the low bytes of entries 0-31, then their high bytes.
uint8x16x4_t MakeWordTable(const std::array<int16_t, 32>& entries)
{
    uint8_t bytes[64];
    for (int i = 0; i < 32; ++i) {
        bytes[i] = static_cast<uint8_t>(entries[i]);
        bytes[32 + i] = static_cast<uint8_t>(static_cast<uint16_t>(entries[i]) >> 8);
    }
    return vld1q_u8_x4(bytes);
}

// Adds a neighbour's word where it lies within low .. high, and one per counted lane to `count`.
inline void Take(const uint16_t* neighbour, uint16x8_t low, uint16x8_t high, uint16x8_t& sum, uint16x8_t& count)
{
    const uint16x8_t n = vld1q_u16(neighbour);
    const uint16x8_t counts = vandq_u16(vcgeq_u16(n, low), vcleq_u16(n, high));
    sum = vaddq_u16(sum, vandq_u16(n, counts));
    count = vsubq_u16(count, counts);
}

} // namespace

void FilterRowNeon(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out, size_t width,
                   uint32_t threshold)
{
    const uint16x8_t reach = vdupq_n_u16(static_cast<uint16_t>(threshold - 1));
    const uint16x8_t zero = vdupq_n_u16(0);
    const uint16x8_t highHalf = vdupq_n_u16(32);
    const uint8x16x4_t totals = MakeWordTable(kNoiseFilterDivisors.total);
    const uint8x16x4_t multipliers = MakeWordTable(kNoiseFilterDivisors.multiplier);
    for (size_t x = 1; x != 0; x = NextStep(x, kNeonLanes, width)) {
        const uint16x8_t c = vld1q_u16(row + x);
        const uint16x8_t low = vqsubq_u16(c, reach);
        const uint16x8_t high = vqaddq_u16(c, reach);
        uint16x8_t orthogonal = zero, diagonal = zero, orthogonalCount = zero, diagonalCount = zero;
        Take(row + x - 1, low, high, orthogonal, orthogonalCount);
        Take(row + x + 1, low, high, orthogonal, orthogonalCount);
        Take(up + x, low, high, orthogonal, orthogonalCount);
        Take(down + x, low, high, orthogonal, orthogonalCount);
        Take(up + x - 1, low, high, diagonal, diagonalCount);
        Take(up + x + 1, low, high, diagonal, diagonalCount);
        Take(down + x - 1, low, high, diagonal, diagonalCount);
        Take(down + x + 1, low, high, diagonal, diagonalCount);
        const uint16x8_t index = vmlaq_n_u16(diagonalCount, orthogonalCount, 5);
        // Each lane's low byte indexes the low bytes of the table, its high byte the high bytes.
        const uint8x16_t bytes = vreinterpretq_u8_u16(vsliq_n_u16(index, vaddq_u16(index, highHalf), 8));
        const int16x8_t total = vreinterpretq_s16_u8(vqtbl4q_u8(totals, bytes));
        const int16x8_t multiplier = vreinterpretq_s16_u8(vqtbl4q_u8(multipliers, bytes));
        const int16x8_t centre = vreinterpretq_s16_u16(c);
        // D = 10 (sum of n orthogonal) + 7 (sum of n diagonal) - c (T - 10), modulo 2^16.
        const int16x8_t neighbours = vmlaq_n_s16(vmulq_n_s16(vreinterpretq_s16_u16(orthogonal), 10),
                                                 vreinterpretq_s16_u16(diagonal), 7);
        const int16x8_t weighted = vmlsq_s16(neighbours, centre, vsubq_s16(total, vdupq_n_s16(kSelfWeight)));
        // floor(D m / 2^18): the doubling high half is floor(D m / 2^15), which |D m| < 2^30 keeps from saturating.
        const int16x8_t estimate = vshrq_n_s16(vqdmulhq_s16(weighted, multiplier), 3);
        const int16x8_t remainder = vmlsq_s16(weighted, estimate, total);
        // estimate - (remainder < 0) + (remainder >= T); a comparison gives -1 where it holds.
        const int16x8_t below = vreinterpretq_s16_u16(vcltzq_s16(remainder));
        const int16x8_t above = vreinterpretq_s16_u16(vcgeq_s16(remainder, total));
        const int16x8_t quotient = vsubq_s16(vaddq_s16(estimate, below), above);
        vst1q_u16(out + x, vreinterpretq_u16_s16(vaddq_s16(centre, quotient)));
    }
}

#else // other processors use their own kernels

void FilterRowNeon(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, size_t, uint32_t) {}

#endif

} // namespace korvan
