// The oriented byte-swapping copy in 64-bit ARM's Advanced SIMD: eight words a step, byte-reversed in
// pairs, or across the whole vector for an upside-down table (which reverses the words too).
#include "core/table_orientation.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace korvan {

void CopyImageWordsNeon(const unsigned char* __restrict image, unsigned char* __restrict out, size_t pixelCount,
                        bool upsideDown)
{
    size_t i = 0;
#if defined(__aarch64__) && defined(__ARM_NEON)
    if (upsideDown) {
        for (; i + 8 <= pixelCount; i += 8) {
            const uint8x16_t reversed = vrev64q_u8(vld1q_u8(image + 2 * i));
            vst1q_u8(out + 2 * (pixelCount - i - 8), vextq_u8(reversed, reversed, 8));
        }
    } else {
        for (; i + 8 <= pixelCount; i += 8)
            vst1q_u8(out + 2 * i, vrev16q_u8(vld1q_u8(image + 2 * i)));
    }
#endif
    const UnalignedWord* in = Words(image);
    UnalignedWord* table = Words(out);
    for (; i < pixelCount; ++i)
        table[OrientedIndex(static_cast<unsigned>(i), static_cast<unsigned>(pixelCount), upsideDown)] = SwapBytes(in[i]);
}

} // namespace korvan
