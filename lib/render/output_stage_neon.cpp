// The colour rows of the output stage in 64-bit ARM's Advanced SIMD: levels clamped eight lanes at a time,
// the table's pixels then loaded one by one (the architecture has no gather) and stored eight together.
#include "render/output_stage_wide.h"

#include <cstring>

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace korvan {

void DrawColourLevelsNeon(const uint16_t* levels, const PixelBytes* pixels, uint8_t* out, size_t count, bool rgb24)
{
    constexpr uint16_t kTopColour = 1023;
    size_t i = 0;
#if defined(__aarch64__) && defined(__ARM_NEON)
    const uint16x8_t top = vdupq_n_u16(kTopColour);
    // A 24-bit step stores 24 bytes; the eighth pixel's spare byte stays in the buffer.
    for (; i + 8 <= count; i += 8) {
        uint16_t index[8];
        vst1q_u16(index, vminq_u16(vld1q_u16(levels + i), top));
        uint8_t bytes[36];
        if (rgb24) {
            for (size_t k = 0; k < 8; ++k)
                std::memcpy(bytes + 3 * k, pixels[index[k]].bytes, 4);
            std::memcpy(out + 3 * i, bytes, 24);
        } else {
            for (size_t k = 0; k < 8; ++k)
                std::memcpy(bytes + 4 * k, pixels[index[k]].bytes, 4);
            std::memcpy(out + 4 * i, bytes, 32);
        }
    }
#endif
    // The plain form: a 24-bit pixel as its four bytes, the line's last one as three.
    for (; i < count; ++i) {
        const uint8_t* bytes = pixels[levels[i] < kTopColour ? levels[i] : kTopColour].bytes;
        if (rgb24)
            std::memcpy(out + 3 * i, bytes, i + 1 < count ? 4 : 3);
        else
            std::memcpy(out + 4 * i, bytes, 4);
    }
}

} // namespace korvan
