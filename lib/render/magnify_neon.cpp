// Interior blocks of the three-fold magnification in 64-bit ARM's Advanced SIMD, sixteen source pixels a step.
//
// The structure loads split sixteen pixels into one vector per colour byte, so each byte's blends are
// those of the portable kernel on sixteen lanes: sums in 16-bit lanes, the divisions by 3 and 5 as the
// high half of a doubling multiplication by half the portable kernel's reciprocal, which is the same
// product. A table lookup interleaves the three output columns of the blocks into each output row, and
// the structure stores put the bytes back in pixel order; 32-bit images keep the buffer's fourth bytes.
#include "render/magnify_wide.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace korvan {

#if defined(__aarch64__) && defined(__ARM_NEON)

namespace {

constexpr size_t kStep = 16;
constexpr int16_t kHalfReciprocal3 = 21846 / 2;
constexpr int16_t kHalfReciprocal5 = 13108 / 2;

// The nine neighbourhoods of one colour byte of sixteen pixels.
struct Neighbours {
    uint8x16_t p, l, r, u, d, ul, ur, dl, dr;
};

// (sum x reciprocal) >> 16 per lane, narrowed to bytes; sums stay below 2^11, far from saturation.
inline uint8x16_t Divide(int16x8_t low, int16x8_t high, int16_t halfReciprocal)
{
    const int16x8_t k = vdupq_n_s16(halfReciprocal);
    return vcombine_u8(vqmovun_s16(vqdmulhq_s16(low, k)), vqmovun_s16(vqdmulhq_s16(high, k)));
}

inline int16x8_t Low(uint8x16_t v)
{
    return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v)));
}

inline int16x8_t High(uint8x16_t v)
{
    return vreinterpretq_s16_u16(vmovl_high_u8(v));
}

inline uint8x16_t Edge(int16x8_t p2Low, int16x8_t p2High, uint8x16_t n)
{
    return Divide(vaddq_s16(p2Low, Low(n)), vaddq_s16(p2High, High(n)), kHalfReciprocal3);
}

inline uint8x16_t Corner(int16x8_t p2Low, int16x8_t p2High, uint8x16_t h, uint8x16_t v, uint8x16_t d)
{
    const int16x8_t low = vaddq_s16(vaddq_s16(p2Low, Low(h)), vaddq_s16(Low(v), Low(d)));
    const int16x8_t high = vaddq_s16(vaddq_s16(p2High, High(h)), vaddq_s16(High(v), High(d)));
    return Divide(low, high, kHalfReciprocal5);
}

// The byte of output pixel 16 part + i of a row of 48 comes from column (16 part + i) % 3 of block
// (16 part + i) / 3; in a three-register table the columns are registers 0, 1 and 2.
struct InterleaveIndex {
    uint8_t bytes[3][16];
};

constexpr InterleaveIndex MakeInterleaveIndex()
{
    InterleaveIndex index{};
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < 16; ++i) {
            const int j = 16 * part + i;
            index.bytes[part][i] = static_cast<uint8_t>(16 * (j % 3) + j / 3);
        }
    }
    return index;
}

constexpr InterleaveIndex kInterleave = MakeInterleaveIndex();

// Output rows 0 to 2 of one colour byte: rows[r][part] holds the bytes of output pixels 16 part ...
inline void BlockRows(const Neighbours& n, uint8x16_t (&rows)[3][3])
{
    const int16x8_t p2Low = vshlq_n_s16(Low(n.p), 1);
    const int16x8_t p2High = vshlq_n_s16(High(n.p), 1);
    const uint8x16x3_t columns[3] = {
        {{Corner(p2Low, p2High, n.l, n.u, n.ul), Edge(p2Low, p2High, n.u), Corner(p2Low, p2High, n.r, n.u, n.ur)}},
        {{Edge(p2Low, p2High, n.l), n.p, Edge(p2Low, p2High, n.r)}},
        {{Corner(p2Low, p2High, n.l, n.d, n.dl), Edge(p2Low, p2High, n.d), Corner(p2Low, p2High, n.r, n.d, n.dr)}},
    };
    for (int r = 0; r < 3; ++r)
        for (int part = 0; part < 3; ++part)
            rows[r][part] = vqtbl3q_u8(columns[r], vld1q_u8(kInterleave.bytes[part]));
}

template <size_t Bpp>
struct Pixels;

template <>
struct Pixels<3> {
    uint8x16x3_t v;
    static Pixels Load(const uint8_t* p) { return {vld3q_u8(p)}; }
};

template <>
struct Pixels<4> {
    uint8x16x4_t v;
    static Pixels Load(const uint8_t* p) { return {vld4q_u8(p)}; }
};

// The blocks of source pixels x .. x + 15 of an interior row.
template <size_t Bpp>
inline void InteriorStep(const uint8_t* src, size_t x, size_t srcRow, uint8_t* out, size_t outRow)
{
    const uint8_t* p = src + x * Bpp;
    const Pixels<Bpp> at[9] = {
        Pixels<Bpp>::Load(p),
        Pixels<Bpp>::Load(p - Bpp),
        Pixels<Bpp>::Load(p + Bpp),
        Pixels<Bpp>::Load(p - srcRow),
        Pixels<Bpp>::Load(p + srcRow),
        Pixels<Bpp>::Load(p - srcRow - Bpp),
        Pixels<Bpp>::Load(p - srcRow + Bpp),
        Pixels<Bpp>::Load(p + srcRow - Bpp),
        Pixels<Bpp>::Load(p + srcRow + Bpp),
    };
    uint8x16_t rows[3][3][3]; // colour byte, output row, part of the row
    for (size_t c = 0; c < 3; ++c) {
        const Neighbours n = {at[0].v.val[c], at[1].v.val[c], at[2].v.val[c], at[3].v.val[c], at[4].v.val[c],
                              at[5].v.val[c], at[6].v.val[c], at[7].v.val[c], at[8].v.val[c]};
        BlockRows(n, rows[c]);
    }
    uint8_t* o = out + 3 * Bpp * x;
    for (size_t r = 0; r < 3; ++r, o += outRow) {
        for (size_t part = 0; part < 3; ++part) {
            uint8_t* at16 = o + Bpp * kStep * part;
            if constexpr (Bpp == 3) {
                vst3q_u8(at16, uint8x16x3_t{{rows[0][r][part], rows[1][r][part], rows[2][r][part]}});
            } else {
                uint8x16x4_t pixels = vld4q_u8(at16);
                pixels.val[0] = rows[0][r][part];
                pixels.val[1] = rows[1][r][part];
                pixels.val[2] = rows[2][r][part];
                vst4q_u8(at16, pixels);
            }
        }
    }
}

// Sixteen blocks a step; the last step moves back to end at the last interior pixel, writing a few
// blocks again with the same bytes.
template <size_t Bpp>
size_t InteriorRow(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    if (kept < kStep + 2)
        return 1;
    size_t x = 1;
    for (; x + kStep < kept; x += kStep)
        InteriorStep<Bpp>(src, x, srcRow, out, outRow);
    if (x + 1 < kept)
        InteriorStep<Bpp>(src, kept - 1 - kStep, srcRow, out, outRow);
    return kept - 1;
}

} // namespace

size_t MagnifyInteriorRow24Neon(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return InteriorRow<3>(src, kept, srcRow, out, outRow);
}

size_t MagnifyInteriorRow32Neon(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return InteriorRow<4>(src, kept, srcRow, out, outRow);
}

#else // other processors use their own kernels

size_t MagnifyInteriorRow24Neon(const uint8_t*, size_t, size_t, uint8_t*, size_t)
{
    return 1;
}

size_t MagnifyInteriorRow32Neon(const uint8_t*, size_t, size_t, uint8_t*, size_t)
{
    return 1;
}

#endif

} // namespace korvan
