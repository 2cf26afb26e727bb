// The noise filter in 16-bit vector lanes: AVX2 interior rows and AVX-512 whole frames.
//
// Each pixel's new word is c + floor(D / T), with D the weighted sum of (n - c) over the counted
// neighbours and T the total weight, which equals floor((10c + sum of w n) / T). A neighbour counts
// when c - (threshold - 1) <= n <= c + (threshold - 1); the kernels sum the counted words modulo 2^16,
// which gives D modulo 2^16 and so D itself (it fits 16 bits). The division is the multiply-high
// estimate of noise_filter_wide.h, its multiplier picked per lane from a table of the 25 totals.
#include "decode/noise_filter_wide.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "core/target_pragmas.h"

#include <immintrin.h>
#endif

namespace korvan {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

namespace {

constexpr int16_t kSelfWeight = 10;

// The step of the row loop after the one at x: `lanes` further, except that the last step is moved
// back to end at the last interior pixel (it recomputes a few words). 0 after the last step.
inline size_t NextStep(size_t x, size_t lanes, size_t width)
{
    if (x + lanes + 1 >= width)
        return 0;
    return x + 2 * lanes + 1 >= width ? width - 1 - lanes : x + lanes;
}

} // namespace

KORVAN_TARGET_PUSH("avx2")

namespace {

// A 16-bit entry per lane from a table of 32 (indices below 32) with byte shuffles: the low and
// high bytes of entries 0-15 and 16-31 are four 16-byte tables, bit 4 of the index picks the half.
struct Avx2WordTable {
    __m256i low0, low1, high0, high1;
};

__m256i BroadcastHalf(const uint8_t* half)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(half)));
}

Avx2WordTable MakeAvx2WordTable(const std::array<int16_t, 32>& entries)
{
    uint8_t bytes[4][16];
    for (int i = 0; i < 16; ++i) {
        bytes[0][i] = static_cast<uint8_t>(entries[i]);
        bytes[1][i] = static_cast<uint8_t>(entries[i + 16]);
        bytes[2][i] = static_cast<uint8_t>(static_cast<uint16_t>(entries[i]) >> 8);
        bytes[3][i] = static_cast<uint8_t>(static_cast<uint16_t>(entries[i + 16]) >> 8);
    }
    return {BroadcastHalf(bytes[0]), BroadcastHalf(bytes[1]), BroadcastHalf(bytes[2]), BroadcastHalf(bytes[3])};
}

inline __m256i LookUp(const Avx2WordTable& table, __m256i index)
{
    const __m256i bytes = _mm256_or_si256(index, _mm256_slli_epi16(index, 8)); // the index in both bytes
    const __m256i upperHalf = _mm256_slli_epi16(bytes, 3);                      // bit 4 to each byte's top
    const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(table.low0, bytes),
                                           _mm256_shuffle_epi8(table.low1, bytes), upperHalf);
    const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(table.high0, bytes),
                                            _mm256_shuffle_epi8(table.high1, bytes), upperHalf);
    return _mm256_blendv_epi8(low, high, _mm256_set1_epi16(static_cast<int16_t>(0xff00)));
}

inline __m256i Load(const uint16_t* words)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

// Adds a neighbour's word where it lies within low .. low + span, and 1 per counted lane to `count`. As in
// the AVX-512 kernel one unsigned comparison tests the window (n - low modulo 2^16 at most span), here as
// max(n - low, span) == span.
inline void Take(const uint16_t* neighbour, __m256i low, __m256i span, __m256i& sum, __m256i& count)
{
    const __m256i n = Load(neighbour);
    const __m256i counts = _mm256_cmpeq_epi16(_mm256_max_epu16(_mm256_sub_epi16(n, low), span), span);
    sum = _mm256_add_epi16(sum, _mm256_and_si256(n, counts));
    count = _mm256_sub_epi16(count, counts);
}

} // namespace

void FilterRowAvx2(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out, size_t width,
                   uint32_t threshold)
{
    const __m256i reach = _mm256_set1_epi16(static_cast<int16_t>(threshold - 1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const Avx2WordTable multipliers = MakeAvx2WordTable(kNoiseFilterDivisors.multiplier);
    for (size_t x = 1; x != 0; x = NextStep(x, kAvx2Lanes, width)) {
        const __m256i c = Load(row + x);
        const __m256i low = _mm256_subs_epu16(c, reach);
        const __m256i span = _mm256_sub_epi16(_mm256_adds_epu16(c, reach), low);
        __m256i orthogonal = zero, diagonal = zero, orthogonalCount = zero, diagonalCount = zero;
        Take(row + x - 1, low, span, orthogonal, orthogonalCount);
        Take(row + x + 1, low, span, orthogonal, orthogonalCount);
        Take(up + x, low, span, orthogonal, orthogonalCount);
        Take(down + x, low, span, orthogonal, orthogonalCount);
        Take(up + x - 1, low, span, diagonal, diagonalCount);
        Take(up + x + 1, low, span, diagonal, diagonalCount);
        Take(down + x - 1, low, span, diagonal, diagonalCount);
        Take(down + x + 1, low, span, diagonal, diagonalCount);
        const __m256i index = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(orthogonalCount, 2), orthogonalCount), diagonalCount);
        // The neighbours' weight T - 10 = 10 a + 7 b, computed; only the multiplier needs the table.
        const __m256i neighbours = _mm256_add_epi16(_mm256_mullo_epi16(orthogonalCount, _mm256_set1_epi16(10)),
                                                    _mm256_mullo_epi16(diagonalCount, _mm256_set1_epi16(7)));
        const __m256i total = _mm256_add_epi16(neighbours, _mm256_set1_epi16(kSelfWeight));
        const __m256i multiplier = LookUp(multipliers, index);
        // D = 10 (sum of n orthogonal) + 7 (sum of n diagonal) - c (T - 10), modulo 2^16.
        const __m256i weighted =
            _mm256_sub_epi16(_mm256_add_epi16(_mm256_mullo_epi16(orthogonal, _mm256_set1_epi16(10)),
                                              _mm256_mullo_epi16(diagonal, _mm256_set1_epi16(7))),
                             _mm256_mullo_epi16(c, neighbours));
        const __m256i estimate = _mm256_srai_epi16(_mm256_mulhi_epi16(weighted, multiplier), 2);
        const __m256i remainder = _mm256_sub_epi16(weighted, _mm256_mullo_epi16(estimate, total));
        // estimate - (remainder < 0) + (remainder >= T); a comparison gives -1 where it holds.
        const __m256i quotient =
            _mm256_add_epi16(_mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(remainder, _mm256_sub_epi16(total, one))),
                             _mm256_cmpgt_epi16(zero, remainder));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_add_epi16(c, quotient));
    }
}

KORVAN_TARGET_POP

KORVAN_TARGET_PUSH("avx2,avx512bw,avx512vl")

namespace {

struct Avx512Constants {
    __m512i reach, zero, one, orthogonalStep, totals, multipliers;
};

// The range low .. high of the words a pixel counts, as its low end and its span.
struct Window {
    __m512i low;
    __m512i span;
};

// Adds a neighbour's word where it lies within the window, and `step` per counted lane to the index.
// One unsigned comparison tests the window: n - low (modulo 2^16) is at most high - low exactly when
// n lies within low .. high, as high - low < 65536 - low keeps a word below low out. A masked take
// counts only the lanes whose column has that neighbour (`columns`).
template <bool Masked>
inline void Take(__m512i n, __mmask32 columns, const Window& window, __m512i step, __m512i& sum, __m512i& index)
{
    const __m512i offset = _mm512_sub_epi16(n, window.low);
    const __mmask32 counts = Masked ? _mm512_mask_cmple_epu16_mask(columns, offset, window.span)
                                    : _mm512_cmple_epu16_mask(offset, window.span);
    sum = _mm512_mask_add_epi16(sum, counts, sum, n);
    index = _mm512_mask_add_epi16(index, counts, index, step);
}

// The words of one row at x - 1, x and x + 1. Loaded once, they serve the output rows above, at and
// below it: a column of vectors is filtered from top to bottom, three loads a step instead of nine.
struct RowWords {
    __m512i left, centre, right;
};

// Masked, the side loads read only the lanes whose column has that neighbour: the masked load touches
// nothing outside them.
template <bool Masked>
inline RowWords LoadRow(const uint16_t* at, __mmask32 left, __mmask32 right)
{
    if constexpr (Masked)
        return {_mm512_maskz_loadu_epi16(left, at - 1), _mm512_loadu_si512(at),
                _mm512_maskz_loadu_epi16(right, at + 1)};
    else
        return {_mm512_loadu_si512(at - 1), _mm512_loadu_si512(at), _mm512_loadu_si512(at + 1)};
}

// The vector of pixels `row.centre`: rows above and below as Up and Down say, left and right
// neighbours in the lanes of `left` and `right` when Masked, in every lane otherwise.
template <bool Up, bool Down, bool Masked>
inline void FilterStep(const RowWords& up, const RowWords& row, const RowWords& down, uint16_t* target,
                       __mmask32 left, __mmask32 right, const Avx512Constants& k)
{
    const __m512i c = row.centre;
    const __m512i low = _mm512_subs_epu16(c, k.reach);
    const Window window{low, _mm512_sub_epi16(_mm512_adds_epu16(c, k.reach), low)};
    __m512i orthogonal = k.zero, diagonal = k.zero, index = k.zero;
    Take<Masked>(row.left, left, window, k.orthogonalStep, orthogonal, index);
    Take<Masked>(row.right, right, window, k.orthogonalStep, orthogonal, index);
    if constexpr (Up) {
        Take<false>(up.centre, left, window, k.orthogonalStep, orthogonal, index);
        Take<Masked>(up.left, left, window, k.one, diagonal, index);
        Take<Masked>(up.right, right, window, k.one, diagonal, index);
    }
    if constexpr (Down) {
        Take<false>(down.centre, left, window, k.orthogonalStep, orthogonal, index);
        Take<Masked>(down.left, left, window, k.one, diagonal, index);
        Take<Masked>(down.right, right, window, k.one, diagonal, index);
    }
    const __m512i total = _mm512_permutexvar_epi16(index, k.totals);
    const __m512i multiplier = _mm512_permutexvar_epi16(index, k.multipliers);
    // D = 10 (sum of n orthogonal) + 7 (sum of n diagonal) - c (T - 10), modulo 2^16.
    const __m512i weighted =
        _mm512_sub_epi16(_mm512_add_epi16(_mm512_mullo_epi16(orthogonal, _mm512_set1_epi16(10)),
                                          _mm512_mullo_epi16(diagonal, _mm512_set1_epi16(7))),
                         _mm512_mullo_epi16(c, _mm512_sub_epi16(total, _mm512_set1_epi16(kSelfWeight))));
    const __m512i estimate = _mm512_srai_epi16(_mm512_mulhi_epi16(weighted, multiplier), 2);
    const __m512i remainder = _mm512_sub_epi16(weighted, _mm512_mullo_epi16(estimate, total));
    __m512i quotient = _mm512_mask_sub_epi16(estimate, _mm512_cmplt_epi16_mask(remainder, k.zero), estimate, k.one);
    quotient = _mm512_mask_add_epi16(quotient, _mm512_cmpge_epi16_mask(remainder, total), quotient, k.one);
    _mm512_storeu_si512(target, _mm512_add_epi16(c, quotient));
}

// One column of vectors from x, top to bottom. Three row registers take turns as the rows above, at
// and below (three rows a turn of the loop), so that rolling down copies no register.
template <bool Masked>
void FilterColumn(const uint16_t* in, uint16_t* out, size_t width, size_t height, size_t x, __mmask32 left,
                  __mmask32 right, const Avx512Constants& k)
{
    const auto load = [&](size_t y) { return LoadRow<Masked>(in + y * width + x, left, right); };
    const auto step = [&](const RowWords& up, const RowWords& row, const RowWords& down, size_t y) {
        FilterStep<true, true, Masked>(up, row, down, out + y * width + x, left, right, k);
    };
    RowWords a = load(0);
    RowWords b = load(1);
    RowWords c{};
    FilterStep<false, true, Masked>(a, a, b, out + x, left, right, k);
    // Rows y - 1 and y are in a and b.
    size_t y = 1;
    for (; y + 3 < height; y += 3) {
        c = load(y + 1);
        step(a, b, c, y);
        a = load(y + 2);
        step(b, c, a, y + 1);
        b = load(y + 3);
        step(c, a, b, y + 2);
    }
    for (; y + 1 < height; ++y) {
        c = load(y + 1);
        step(a, b, c, y);
        a = b;
        b = c;
    }
    FilterStep<true, false, Masked>(a, b, b, out + (height - 1) * width + x, left, right, k);
}

} // namespace

void FilterFrameAvx512(const uint16_t* in, uint16_t* out, size_t width, size_t height, uint32_t threshold)
{
    constexpr __mmask32 kAll = ~__mmask32{0};
    const Avx512Constants k{_mm512_set1_epi16(static_cast<int16_t>(threshold - 1)),
                            _mm512_setzero_si512(),
                            _mm512_set1_epi16(1),
                            _mm512_set1_epi16(5),
                            _mm512_loadu_si512(kNoiseFilterDivisors.total.data()),
                            _mm512_loadu_si512(kNoiseFilterDivisors.multiplier.data())};
    // The first column has no left neighbour in its first lane, the last (moved back to end at the
    // last pixel) no right one in its last lane; the columns between read whole vectors.
    const size_t last = width - kAvx512Lanes;
    if (last == 0) {
        FilterColumn<true>(in, out, width, height, 0, kAll << 1, kAll >> 1, k);
        return;
    }
    FilterColumn<true>(in, out, width, height, 0, kAll << 1, kAll, k);
    for (size_t x = kAvx512Lanes; x < last; x += kAvx512Lanes)
        FilterColumn<false>(in, out, width, height, x, kAll, kAll, k);
    FilterColumn<true>(in, out, width, height, last, kAll, kAll >> 1, k);
}

KORVAN_TARGET_POP

#else // other processors use the portable rows only

void FilterRowAvx2(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, size_t, uint32_t) {}
void FilterFrameAvx512(const uint16_t*, uint16_t*, size_t, size_t, uint32_t) {}

#endif

} // namespace korvan
