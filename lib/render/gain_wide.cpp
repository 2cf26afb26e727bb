// Per-pixel loops of gain control in vector lanes: word lookups by gathers, and the range of a row.
#include "render/gain_wide.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "core/target_pragmas.h"

#include <immintrin.h>
#endif

namespace korvan {

namespace {

// The plain forms, for the words after the last whole vector.
inline uint16_t LookUpWord(uint32_t w, const LookupBounds& bounds, const uint16_t* entries)
{
    const uint32_t upper = w >= bounds.hi ? bounds.last : w - bounds.lo;
    return entries[w < bounds.lo ? 0 : upper];
}

void LookUpTail(const uint16_t* words, uint16_t* out, size_t from, size_t count, const LookupBounds& bounds,
                const uint16_t* entries)
{
    for (size_t i = from; i < count; ++i)
        out[i] = LookUpWord(words[i], bounds, entries);
}

void MapBinnedTail(const uint16_t* words, uint16_t* out, size_t from, size_t count, const BinnedLevels& bins)
{
    for (size_t i = from; i < count; ++i)
        out[i] = BinnedLevel(words[i], bins);
}

} // namespace

uint16_t BinnedLevel(uint32_t w, const BinnedLevels& bins)
{
    const uint32_t o = w < bins.lo ? 0 : std::min(w - bins.lo, bins.span - 1);
    const uint32_t b = o / bins.binWidth;
    const uint32_t within = o - b * bins.binWidth;
    return static_cast<uint16_t>(bins.base[b] + within * bins.slope[b] / bins.binWidth);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

KORVAN_TARGET_PUSH("avx2")

namespace {
#include "render/lookup_index_avx2.h"
} // namespace

void LookUpWordsAvx2(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds, const uint16_t* entries)
{
    const __m256i lo = _mm256_set1_epi32(static_cast<int32_t>(bounds.lo));
    const __m256i hi = _mm256_set1_epi32(static_cast<int32_t>(bounds.hi));
    const __m256i last = _mm256_set1_epi32(static_cast<int32_t>(bounds.last));
    const __m256i lowHalf = _mm256_set1_epi32(0xffff);
    const auto* base = reinterpret_cast<const int*>(entries);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i w0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)));
        const __m256i w1 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 8)));
        const __m256i e0 = _mm256_i32gather_epi32(base, LookupIndex(w0, lo, hi, last), 2);
        const __m256i e1 = _mm256_i32gather_epi32(base, LookupIndex(w1, lo, hi, last), 2);
        const __m256i packed =
            _mm256_packus_epi32(_mm256_and_si256(e0, lowHalf), _mm256_and_si256(e1, lowHalf)); // words 0-3, 8-11, 4-7, 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    LookUpTail(words, out, i, count, bounds, entries);
}

void WidenWordRangeAvx2(const uint16_t* words, size_t count, uint16_t& lo, uint16_t& hi)
{
    size_t i = 0;
    if (count >= 16) {
        __m256i lows = _mm256_set1_epi16(static_cast<int16_t>(lo));
        __m256i highs = _mm256_set1_epi16(static_cast<int16_t>(hi));
        for (; i + 16 <= count; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
            lows = _mm256_min_epu16(lows, v);
            highs = _mm256_max_epu16(highs, v);
        }
        // The lowest word is the lowest lane of the minimum; the highest, the complement of the lowest complement.
        const __m128i low8 = _mm_min_epu16(_mm256_castsi256_si128(lows), _mm256_extracti128_si256(lows, 1));
        const __m128i high8 = _mm_max_epu16(_mm256_castsi256_si128(highs), _mm256_extracti128_si256(highs, 1));
        lo = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(low8)));
        hi = static_cast<uint16_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high8, _mm_set1_epi16(-1)))));
    }
    for (; i < count; ++i) {
        lo = words[i] < lo ? words[i] : lo;
        hi = words[i] > hi ? words[i] : hi;
    }
}

KORVAN_TARGET_POP

KORVAN_TARGET_PUSH("avx2,avx512f,avx512bw,avx512vl")

void LookUpWordsAvx512(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds,
                       const uint16_t* entries)
{
    const __m512i lo = _mm512_set1_epi32(static_cast<int32_t>(bounds.lo));
    const __m512i hi = _mm512_set1_epi32(static_cast<int32_t>(bounds.hi));
    const __m512i last = _mm512_set1_epi32(static_cast<int32_t>(bounds.last));
    constexpr __mmask16 kAll = 0xffff;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The zero-masked forms: GCC 12 warns of the plain forms' undefined start.
        const __m512i w =
            _mm512_maskz_cvtepu16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)));
        const __mmask16 inside = _mm512_cmpge_epi32_mask(w, lo);
        const __m512i upper = _mm512_mask_sub_epi32(last, _mm512_cmplt_epi32_mask(w, hi), w, lo);
        const __m512i index = _mm512_maskz_mov_epi32(inside, upper);
        const __m512i entry = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAll, index, entries, 2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_maskz_cvtepi32_epi16(kAll, entry));
    }
    LookUpTail(words, out, i, count, bounds, entries);
}

// Both divisions by the bin width are products with single-precision reciprocals, exact after the
// nudge: a quotient of integers below 65536 by a width of at most 2048 is whole or lies at least 2^-11
// below the next whole number, while the products err by less than 2^-13 (the operands are exact, the
// reciprocal and the fused product and sum each round once). Adding 2^-12 therefore lifts a whole
// quotient that came out just below itself and pushes no other past the next whole number.
void MapBinnedLevelsAvx512(const uint16_t* words, uint16_t* out, size_t count, const BinnedLevels& bins)
{
    const __m512i lo = _mm512_set1_epi32(static_cast<int32_t>(bins.lo));
    const __m512i last = _mm512_set1_epi32(static_cast<int32_t>(bins.span - 1));
    const __m512i width = _mm512_set1_epi32(static_cast<int32_t>(bins.binWidth));
    const __m512 perWidth = _mm512_set1_ps(1.0f / static_cast<float>(bins.binWidth));
    const __m512 nudge = _mm512_set1_ps(0x1p-12f);
    alignas(64) float factors[32];
    for (unsigned b = 0; b < 32; ++b)
        factors[b] = static_cast<float>(bins.slope[b]) / static_cast<float>(bins.binWidth);
    const __m512i baseLow = _mm512_loadu_si512(bins.base);
    const __m512i baseHigh = _mm512_loadu_si512(bins.base + 16);
    const __m512 factorLow = _mm512_load_ps(factors);
    const __m512 factorHigh = _mm512_load_ps(factors + 16);
    constexpr __mmask16 kAll = 0xffff;
    size_t i = 0;
    // The zero-masked forms throughout: GCC 12 warns of the plain forms' undefined start.
    for (; i + 16 <= count; i += 16) {
        const __m512i w =
            _mm512_maskz_cvtepu16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)));
        const __m512i o = _mm512_maskz_min_epi32(
            kAll, _mm512_maskz_max_epi32(kAll, _mm512_sub_epi32(w, lo), _mm512_setzero_si512()), last);
        const __m512 scaled = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(kAll, o), perWidth, nudge);
        const __m512i b = _mm512_maskz_cvttps_epi32(kAll, scaled);
        const __m512i within = _mm512_sub_epi32(o, _mm512_mullo_epi32(b, width));
        const __m512i base = _mm512_permutex2var_epi32(baseLow, b, baseHigh);
        const __m512 factor = _mm512_permutex2var_ps(factorLow, b, factorHigh);
        const __m512 steps = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(kAll, within), factor, nudge);
        const __m512i level = _mm512_add_epi32(base, _mm512_maskz_cvttps_epi32(kAll, steps));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_maskz_cvtepi32_epi16(kAll, level));
    }
    MapBinnedTail(words, out, i, count, bins);
}

KORVAN_TARGET_POP

#else // other processors use the plain loops only

void MapBinnedLevelsAvx512(const uint16_t* words, uint16_t* out, size_t count, const BinnedLevels& bins)
{
    MapBinnedTail(words, out, 0, count, bins);
}

void LookUpWordsAvx2(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds, const uint16_t* entries)
{
    LookUpTail(words, out, 0, count, bounds, entries);
}

void LookUpWordsAvx512(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds,
                       const uint16_t* entries)
{
    LookUpTail(words, out, 0, count, bounds, entries);
}

void WidenWordRangeAvx2(const uint16_t* words, size_t count, uint16_t& lo, uint16_t& hi)
{
    for (size_t i = 0; i < count; ++i) {
        lo = words[i] < lo ? words[i] : lo;
        hi = words[i] > hi ? words[i] : hi;
    }
}

#endif

} // namespace korvan
