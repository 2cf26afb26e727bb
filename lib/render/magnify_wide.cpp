// Blocks of the 32-bit three-fold magnification in 256-bit vectors (AVX2: every row, column by column) and
// 512-bit ones (AVX-512: the interior rows, row by row).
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

// The whole image but its left and right edges, a column of eight blocks at a time, top to bottom. A
// source row's words at x - 1, x and x + 1 are widened once and serve the three source rows that read
// them, and so are the sums of two neighbouring rows: a corner's 2p + h + v + d is p + (p + v) + (h + d), the two bracketed terms being
// sums of the pixel's column and its neighbour's over the same two rows, which the edge (p + (p + v))
// shares. The three columns of eight blocks go into 24 output pixels with shuffles within 128-bit halves
// and two exchanges of halves, cheaper in 256-bit registers than the lane permutations of InteriorStep.
struct Widened {
    Wide left, centre, right;
};

// Sums of the same positions of two rows.
struct RowSums {
    Wide left, centre, right;
};

[[gnu::always_inline]] inline Wide Add(const Wide& a, const Wide& b)
{
    return {_mm256_add_epi16(a.lo, b.lo), _mm256_add_epi16(a.hi, b.hi)};
}

[[gnu::always_inline]] inline Widened LoadWidened(const uint8_t* p)
{
    return {Load(p - 4), Load(p), Load(p + 4)};
}

[[gnu::always_inline]] inline RowSums SumRows(const Widened& a, const Widened& b)
{
    return {Add(a.left, b.left), Add(a.centre, b.centre), Add(a.right, b.right)};
}

template <int Selector>
[[gnu::always_inline]] inline __m256i Pick(__m256i a, __m256i b)
{
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), Selector));
}

// Writes 24 output pixels, the blocks' left, centre and right columns interleaved, keeping the fourth
// bytes the buffer holds. Within each half the order is a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
[[gnu::always_inline]] inline void StoreBlockRow(uint8_t* o, __m256i a, __m256i b, __m256i c)
{
    const __m256i abLow = _mm256_unpacklo_epi32(a, b), abHigh = _mm256_unpackhi_epi32(a, b);
    const __m256i first = Pick<_MM_SHUFFLE(3, 0, 1, 0)>(abLow, _mm256_unpacklo_epi32(c, a));
    const __m256i second = Pick<_MM_SHUFFLE(1, 0, 3, 2)>(_mm256_unpacklo_epi32(b, c), abHigh);
    const __m256i third = Pick<_MM_SHUFFLE(3, 2, 3, 0)>(_mm256_unpackhi_epi32(c, a), _mm256_unpackhi_epi32(b, c));
    StoreColours(o, _mm256_permute2x128_si256(first, second, 0x20));
    StoreColours(o + 32, _mm256_blend_epi32(third, first, 0xF0));
    StoreColours(o + 64, _mm256_permute2x128_si256(second, third, 0x31));
}

// An outer output row (above or below the centre): corners p + s.centre + s.left (or right), edge
// p + s.centre, with s the sums of the pixel's row and the row on that side.
[[gnu::always_inline]] inline void OuterRow(const Wide& p, const RowSums& s, uint8_t* o)
{
    const Wide column = Add(p, s.centre);
    const Wide left = Add(column, s.left);
    const Wide right = Add(column, s.right);
    StoreBlockRow(o, Divide(left.lo, left.hi, kReciprocal5), Divide(column.lo, column.hi, kReciprocal3),
                  Divide(right.lo, right.hi, kReciprocal5));
}

[[gnu::always_inline]] inline void MiddleRow(const Widened& row, __m256i centre, uint8_t* o)
{
    const Wide p2 = Add(row.centre, row.centre);
    const Wide left = Add(p2, row.left);
    const Wide right = Add(p2, row.right);
    StoreBlockRow(o, Divide(left.lo, left.hi, kReciprocal3), centre, Divide(right.lo, right.hi, kReciprocal3));
}

[[gnu::always_inline]] inline __m256i LoadBytes(const uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Each turn widens one row and sums it with the row above: those sums give the bottom output row of the
// row above and the top output row of this one, so only one widened row lives from turn to turn. The
// first and last rows have no row beyond them: their outer output rows are then middle rows (a missing
// neighbour leaves the corner an edge with the neighbour that is there, and the edge the pixel itself).

void Column(const uint8_t* src, size_t x, size_t height, size_t srcRow, uint8_t* out, size_t outRow)
{
    constexpr size_t Bpp = 4;
    const uint8_t* s = src + Bpp * x;
    uint8_t* o = out + 3 * Bpp * x;
    Widened above = LoadWidened(s);
    MiddleRow(above, LoadBytes(s), o);
    MiddleRow(above, LoadBytes(s), o + outRow);
    for (size_t y = 1; y < height; ++y) {
        const uint8_t* at = s + y * srcRow;
        const Widened row = LoadWidened(at);
        const RowSums sums = SumRows(above, row);
        OuterRow(above.centre, sums, o + 2 * outRow);
        o += 3 * outRow;
        OuterRow(row.centre, sums, o);
        MiddleRow(row, LoadBytes(at), o + outRow);
        above = row;
    }
    MiddleRow(above, LoadBytes(s + (height - 1) * srcRow), o + 2 * outRow);
}

// The blocks of pixels 1 .. kept - 2 of every row; returns the first pixel left to the row loops (as
// InteriorRow).
inline size_t Columns(const uint8_t* src, size_t kept, size_t height, size_t srcRow, uint8_t* out, size_t outRow)
{
    size_t x = 1;
    for (; x + kStepPixels < kept; x += kStepPixels)
        Column(src, x, height, srcRow, out, outRow);
    if (x > 1 && x + 1 < kept) {
        x = kept - 1;
        Column(src, x - kStepPixels, height, srcRow, out, outRow);
    }
    return x;
}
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

size_t MagnifyColumnsAvx2(const uint8_t* src, size_t kept, size_t height, size_t srcRow, uint8_t* out,
                          size_t outRow)
{
    return magnify_avx2::Columns(src, kept, height, srcRow, out, outRow);
}

size_t MagnifyInteriorRowAvx512(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return magnify_avx512::InteriorRow512(src, kept, srcRow, out, outRow);
}

#else // other processors use the portable kernel only

size_t MagnifyColumnsAvx2(const uint8_t*, size_t, size_t, size_t, uint8_t*, size_t)
{
    return 1;
}

size_t MagnifyInteriorRowAvx512(const uint8_t*, size_t, size_t, uint8_t*, size_t)
{
    return 1;
}

#endif

} // namespace korvan
