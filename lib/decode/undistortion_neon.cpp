// Undistortion in 64-bit ARM's Advanced SIMD, eight entries a step: a group whose blocks lie in 32 words
// of each row picks its word pairs from those words with a byte lookup; other groups load them one by
// one. The weighted sum is the plain kernel's, ((w0 s0 + w1 s1) + w2 s2) + w3 s3 in double lanes, each
// product and sum rounded on its own (the library is built without contraction), then truncated.
#include "decode/undistortion_wide.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace korvan {

#if defined(__aarch64__) && defined(__ARM_NEON)

namespace {

// Words 0-3 or 4-7 of eight in double lanes, two a vector; exact, through single precision.
inline void ToDoubles(uint16x8_t words, float64x2_t (&out)[4])
{
    const float32x4_t low = vcvtq_f32_u32(vmovl_u16(vget_low_u16(words)));
    const float32x4_t high = vcvtq_f32_u32(vmovl_high_u16(words));
    out[0] = vcvt_f64_f32(vget_low_f32(low));
    out[1] = vcvt_high_f64_f32(low);
    out[2] = vcvt_f64_f32(vget_low_f32(high));
    out[3] = vcvt_high_f64_f32(high);
}

} // namespace

void UndistortNeon(const UndistortionColumns& table, size_t count, size_t width, const uint16_t* src, size_t words,
                   uint16_t* dst)
{
    const uint8x8_t one = vdup_n_u8(1);
    const uint8x16_t two = vdupq_n_u8(2);
    for (size_t i = 0; i < count; i += 8) {
        const uint32_t groupBase = table.groupBase[i / 8];
        uint16x8_t s[4];
        if (groupBase != kNoGroupBase && groupBase + width + kGroupWords <= words) {
            const uint8x16x4_t up = vld1q_u8_x4(reinterpret_cast<const uint8_t*>(src + groupBase));
            const uint8x16x4_t down = vld1q_u8_x4(reinterpret_cast<const uint8_t*>(src + groupBase + width));
            // The bytes of word `offset` of each entry, then those of the word after it.
            const uint8x8_t first = vshl_n_u8(vld1_u8(table.offset + i), 1);
            const uint8x8x2_t pairs = vzip_u8(first, vadd_u8(first, one));
            const uint8x16_t left = vcombine_u8(pairs.val[0], pairs.val[1]);
            const uint8x16_t right = vaddq_u8(left, two);
            s[0] = vreinterpretq_u16_u8(vqtbl4q_u8(up, left));
            s[1] = vreinterpretq_u16_u8(vqtbl4q_u8(up, right));
            s[2] = vreinterpretq_u16_u8(vqtbl4q_u8(down, left));
            s[3] = vreinterpretq_u16_u8(vqtbl4q_u8(down, right));
        } else {
            uint16_t gathered[4][8];
            for (size_t k = 0; k < 8; ++k) {
                const size_t base = table.base[i + k];
                gathered[0][k] = src[base];
                gathered[1][k] = src[base + 1];
                gathered[2][k] = src[base + width];
                gathered[3][k] = src[base + width + 1];
            }
            for (size_t n = 0; n < 4; ++n)
                s[n] = vld1q_u16(gathered[n]);
        }
        float64x2_t v[4][4]; // sample, pair of entries
        for (size_t n = 0; n < 4; ++n)
            ToDoubles(s[n], v[n]);
        uint32x2_t truncated[4];
        for (size_t pair = 0; pair < 4; ++pair) {
            const size_t at = i + 2 * pair;
            float64x2_t sum = vmulq_f64(vld1q_f64(table.w0 + at), v[0][pair]);
            sum = vaddq_f64(sum, vmulq_f64(vld1q_f64(table.w1 + at), v[1][pair]));
            sum = vaddq_f64(sum, vmulq_f64(vld1q_f64(table.w2 + at), v[2][pair]));
            sum = vaddq_f64(sum, vmulq_f64(vld1q_f64(table.w3 + at), v[3][pair]));
            // Below 2^32 and not negative: the 64-bit truncation's low half is the 32-bit one.
            truncated[pair] = vmovn_u64(vcvtq_u64_f64(sum));
        }
        const uint32x4_t low = vcombine_u32(truncated[0], truncated[1]);
        const uint32x4_t high = vcombine_u32(truncated[2], truncated[3]);
        vst1q_u16(dst + i, vcombine_u16(vmovn_u32(low), vmovn_u32(high)));
    }
}

#else // other processors use their own kernels

void UndistortNeon(const UndistortionColumns&, size_t, size_t, const uint16_t*, size_t, uint16_t*) {}

#endif

} // namespace korvan
