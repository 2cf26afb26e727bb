// Interior blocks of the 32-bit three-fold magnification in 256-bit vectors (AVX2) and 512-bit ones (AVX-512).
//
// The blends are those of the portable kernel: 16-bit lanes, the divisions by 3 and 5 done as the high
// half of a multiplication by a rounded-up reciprocal. The three output columns of eight blocks are then
// interleaved into the 24 pixels of each output row with lane permutations.
#include "render/magnify_wide.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "core/target_pragmas.h"

#include <immintrin.h>
#endif

namespace korvan {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

KORVAN_TARGET_PUSH("avx2")
namespace magnify_avx2 {
#define KORVAN_MAGNIFY_MASKED_STORE 0
#include "render/magnify_wide_kernel.inc"
#undef KORVAN_MAGNIFY_MASKED_STORE
} // namespace magnify_avx2
KORVAN_TARGET_POP

KORVAN_TARGET_PUSH("avx2,avx512f,avx512bw,avx512vl")
namespace magnify_avx512 {
#define KORVAN_MAGNIFY_MASKED_STORE 1
#include "render/magnify_wide_kernel.inc"
#undef KORVAN_MAGNIFY_MASKED_STORE

// Sixteen blocks a step in 512-bit vectors. The blends are the eight-block kernel's; the interleave takes
// two permutations an output vector (one from the left and centre columns, one merging the right) where
// the 256-bit kernel needs five, which is what bounds the narrower step.
struct Wide512 {
    __m512i lo, hi;
};

[[gnu::always_inline]] inline Wide512 Load512(const uint8_t* p)
{
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i zero = _mm512_setzero_si512();
    return {_mm512_unpacklo_epi8(bytes, zero), _mm512_unpackhi_epi8(bytes, zero)};
}

[[gnu::always_inline]] inline __m512i Divide512(__m512i lo, __m512i hi, short reciprocal)
{
    const __m512i k = _mm512_set1_epi16(reciprocal);
    return _mm512_packus_epi16(_mm512_mulhi_epu16(lo, k), _mm512_mulhi_epu16(hi, k));
}

[[gnu::always_inline]] inline __m512i Edge512(const Wide512& p2, const Wide512& n)
{
    return Divide512(_mm512_add_epi16(p2.lo, n.lo), _mm512_add_epi16(p2.hi, n.hi), kReciprocal3);
}

[[gnu::always_inline]] inline __m512i Corner512(const Wide512& p2, const Wide512& h, const Wide512& v,
                                                const Wide512& d)
{
    return Divide512(_mm512_add_epi16(_mm512_add_epi16(p2.lo, h.lo), _mm512_add_epi16(v.lo, d.lo)),
                     _mm512_add_epi16(_mm512_add_epi16(p2.hi, h.hi), _mm512_add_epi16(v.hi, d.hi)), kReciprocal5);
}

// Output pixel `position` of the sixteen in part `part` of a row of 48 comes from column j % 3 of block
// j / 3, j = 16 part + position. The first permutation indexes the left column's blocks as 0-15 and the
// centre's as 16-31; the second takes the right column's blocks under a mask.
constexpr int LeftCentreIndex(int part, int position)
{
    const int j = 16 * part + position;
    return j % 3 == 0 ? j / 3 : j % 3 == 1 ? 16 + j / 3 : 0;
}

constexpr int RightIndex(int part, int position)
{
    const int j = 16 * part + position;
    return j % 3 == 2 ? j / 3 : 0;
}

constexpr __mmask16 RightMask(int part)
{
    int mask = 0;
    for (int position = 0; position < 16; ++position)
        mask |= (16 * part + position) % 3 == 2 ? 1 << position : 0;
    return static_cast<__mmask16>(mask);
}

template <int Part, int (*Index)(int, int)>
[[gnu::always_inline]] inline __m512i IndexVector()
{
    return _mm512_setr_epi32(Index(Part, 0), Index(Part, 1), Index(Part, 2), Index(Part, 3), Index(Part, 4),
                             Index(Part, 5), Index(Part, 6), Index(Part, 7), Index(Part, 8), Index(Part, 9),
                             Index(Part, 10), Index(Part, 11), Index(Part, 12), Index(Part, 13), Index(Part, 14),
                             Index(Part, 15));
}

template <int Part>
[[gnu::always_inline]] inline __m512i Interleave512(__m512i left, __m512i centre, __m512i right)
{
    const __m512i leftCentre = _mm512_permutex2var_epi32(left, IndexVector<Part, LeftCentreIndex>(), centre);
    return _mm512_mask_permutexvar_epi32(leftCentre, RightMask(Part), IndexVector<Part, RightIndex>(), right);
}

[[gnu::always_inline]] inline void StoreColours512(uint8_t* o, __m512i pixels)
{
    _mm512_mask_storeu_epi8(o, static_cast<__mmask64>(0x7777777777777777ull), pixels);
}

[[gnu::always_inline]] inline void InteriorStep512(const uint8_t* src, size_t x, size_t srcRow, uint8_t* out,
                                                   size_t outRow)
{
    constexpr size_t Bpp = 4;
    const uint8_t* p = src + Bpp * x;
    const Wide512 P = Load512(p);
    const Wide512 P2 = {_mm512_add_epi16(P.lo, P.lo), _mm512_add_epi16(P.hi, P.hi)};
    const Wide512 L = Load512(p - Bpp), R = Load512(p + Bpp);
    const Wide512 U = Load512(p - srcRow), UL = Load512(p - srcRow - Bpp), UR = Load512(p - srcRow + Bpp);
    const Wide512 D = Load512(p + srcRow), DL = Load512(p + srcRow - Bpp), DR = Load512(p + srcRow + Bpp);
    const __m512i rows[3][3] = {
        {Corner512(P2, L, U, UL), Edge512(P2, U), Corner512(P2, R, U, UR)},
        {Edge512(P2, L), _mm512_loadu_si512(p), Edge512(P2, R)},
        {Corner512(P2, L, D, DL), Edge512(P2, D), Corner512(P2, R, D, DR)},
    };
    uint8_t* o = out + 3 * Bpp * x;
    for (size_t r = 0; r < 3; ++r, o += outRow) {
        const __m512i(&v)[3] = rows[r];
        StoreColours512(o, Interleave512<0>(v[0], v[1], v[2]));
        StoreColours512(o + 64, Interleave512<1>(v[0], v[1], v[2]));
        StoreColours512(o + 128, Interleave512<2>(v[0], v[1], v[2]));
    }
}

// As InteriorRow, sixteen blocks a step; rows of fewer than sixteen interior pixels take eight a step.
inline size_t InteriorRow512(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    constexpr size_t kStep = 16;
    if (kept < kStep + 2)
        return InteriorRow(src, kept, srcRow, out, outRow);
    size_t x = 1;
    for (; x + kStep < kept; x += kStep)
        InteriorStep512(src, x, srcRow, out, outRow);
    if (x + 1 < kept)
        InteriorStep512(src, kept - 1 - kStep, srcRow, out, outRow);
    return kept - 1;
}
} // namespace magnify_avx512
KORVAN_TARGET_POP

size_t MagnifyInteriorRowAvx2(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return magnify_avx2::InteriorRow(src, kept, srcRow, out, outRow);
}

size_t MagnifyInteriorRowAvx512(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return magnify_avx512::InteriorRow512(src, kept, srcRow, out, outRow);
}

#else // other processors use the portable kernel only

size_t MagnifyInteriorRowAvx2(const uint8_t*, size_t, size_t, uint8_t*, size_t)
{
    return 1;
}

size_t MagnifyInteriorRowAvx512(const uint8_t*, size_t, size_t, uint8_t*, size_t)
{
    return 1;
}

#endif

} // namespace korvan
