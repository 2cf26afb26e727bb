// Per-pixel loops of gain control in 64-bit ARM's Advanced SIMD: word lookups (the entry indices eight
// lanes at a time, the entries then loaded one by one: the architecture has no gather), and the range of a row.
#include "render/gain_wide.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace korvan {

#if defined(__aarch64__) && defined(__ARM_NEON)

namespace {

// Entry 0 below lo, `last` at or above hi, w - lo between, in 32-bit lanes (the bounds reach 65536).
inline uint32x4_t Index(uint32x4_t w, uint32x4_t lo, uint32x4_t hi, uint32x4_t last)
{
    const uint32x4_t upper = vbslq_u32(vcgeq_u32(w, hi), last, vsubq_u32(w, lo));
    return vandq_u32(upper, vcgeq_u32(w, lo));
}

} // namespace

void LookUpWordsNeon(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds, const uint16_t* entries)
{
    const uint32x4_t lo = vdupq_n_u32(bounds.lo);
    const uint32x4_t hi = vdupq_n_u32(bounds.hi);
    const uint32x4_t last = vdupq_n_u32(bounds.last);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint16x8_t w = vld1q_u16(words + i);
        uint32_t index[8];
        vst1q_u32(index, Index(vmovl_u16(vget_low_u16(w)), lo, hi, last));
        vst1q_u32(index + 4, Index(vmovl_high_u16(w), lo, hi, last));
        for (size_t k = 0; k < 8; ++k)
            out[i + k] = entries[index[k]];
    }
    for (; i < count; ++i) {
        const uint32_t w = words[i];
        out[i] = entries[w < bounds.lo ? 0 : w >= bounds.hi ? bounds.last : w - bounds.lo];
    }
}

void WidenWordRangeNeon(const uint16_t* words, size_t count, uint16_t& lo, uint16_t& hi)
{
    size_t i = 0;
    if (count >= 8) {
        uint16x8_t lows = vdupq_n_u16(lo);
        uint16x8_t highs = vdupq_n_u16(hi);
        for (; i + 8 <= count; i += 8) {
            const uint16x8_t v = vld1q_u16(words + i);
            lows = vminq_u16(lows, v);
            highs = vmaxq_u16(highs, v);
        }
        lo = vminvq_u16(lows);
        hi = vmaxvq_u16(highs);
    }
    for (; i < count; ++i) {
        lo = words[i] < lo ? words[i] : lo;
        hi = words[i] > hi ? words[i] : hi;
    }
}

#else // other processors use their own kernels

void LookUpWordsNeon(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds, const uint16_t* entries)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        out[i] = entries[w < bounds.lo ? 0 : w >= bounds.hi ? bounds.last : w - bounds.lo];
    }
}

void WidenWordRangeNeon(const uint16_t* words, size_t count, uint16_t& lo, uint16_t& hi)
{
    for (size_t i = 0; i < count; ++i) {
        lo = words[i] < lo ? words[i] : lo;
        hi = words[i] > hi ? words[i] : hi;
    }
}

#endif

} // namespace korvan
