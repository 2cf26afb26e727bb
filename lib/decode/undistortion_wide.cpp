// Undistortion eight entries a step: the word pairs (a pixel and its right neighbour) of the two rows picked
// from 32 words loaded once (or gathered, one 32-bit load a pair), the weighted sum in double lanes in the
// plain kernel's order. Built without contraction
// of multiplications and additions (see lib/CMakeLists.txt), which would round differently.
#include "decode/undistortion_wide.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace korvan {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

namespace {

// The pairs of words (a word in the low half, the next word in the high half) at word offsets o[i] of the
// 32 words from `row`, offsets below 31: dword o / 2 (of the two 16-dword halves, picked by bit 3 of
// o / 2) for an even offset, for an odd one the high word of that dword with the low word of the next.
// Dword `index` of the 16 in low and high: blendv_ps takes the top bit of each 32-bit lane, where bit 3 of
// the index is shifted.
__attribute__((target("avx2"), always_inline)) inline __m256i DwordOf(__m256i low, __m256i high, __m256i index)
{
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, index)),
                                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, index)),
                                                _mm256_castsi256_ps(_mm256_slli_epi32(index, 28))));
}

__attribute__((target("avx2"), always_inline)) inline __m256i PairsAt(const uint16_t* row, __m256i dword,
                                                                       __m256i next, __m256i odd)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16));
    const __m256i at = DwordOf(low, high, dword);
    const __m256i straddling = _mm256_or_si256(_mm256_srli_epi32(at, 16), _mm256_slli_epi32(DwordOf(low, high, next), 16));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(at), _mm256_castsi256_ps(straddling), _mm256_castsi256_ps(odd)));
}

} // namespace

// A group whose blocks lie in 32 words of each row, with those words inside the table, loads them and
// picks each block's pair in registers (gathers cost several times as much on many processors); others
// gather.
__attribute__((target("avx2"))) void UndistortAvx2(const UndistortionColumns& table, size_t count, size_t width,
                                                   const uint16_t* src, size_t words, uint16_t* dst)
{
    const auto* top = reinterpret_cast<const int*>(src);
    const auto* bottom = reinterpret_cast<const int*>(src + width);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i one = _mm256_set1_epi32(1);
    // The low word of each 32-bit lane, in order.
    const __m128i lowWords = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (size_t i = 0; i < count; i += 8) {
        const uint32_t groupBase = table.groupBase[i / 8];
        __m256i up, down;
        if (groupBase != kNoGroupBase && groupBase + width + kGroupWords <= words) {
            const __m256i offset =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table.offset + i)));
            const __m256i dword = _mm256_srli_epi32(offset, 1);
            const __m256i next = _mm256_add_epi32(dword, one);
            const __m256i odd = _mm256_slli_epi32(offset, 31);
            up = PairsAt(src + groupBase, dword, next, odd);
            down = PairsAt(src + groupBase + width, dword, next, odd);
        } else {
            const __m256i base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.base + i));
            up = _mm256_i32gather_epi32(top, base, 2);
            down = _mm256_i32gather_epi32(bottom, base, 2);
        }
        const __m256i s[4] = {_mm256_and_si256(up, low), _mm256_srli_epi32(up, 16), _mm256_and_si256(down, low),
                              _mm256_srli_epi32(down, 16)};
        const __m128i quarter[2][4] = {
            {_mm256_castsi256_si128(s[0]), _mm256_castsi256_si128(s[1]), _mm256_castsi256_si128(s[2]),
             _mm256_castsi256_si128(s[3])},
            {_mm256_extracti128_si256(s[0], 1), _mm256_extracti128_si256(s[1], 1), _mm256_extracti128_si256(s[2], 1),
             _mm256_extracti128_si256(s[3], 1)},
        };
        __m128i half[2];
        for (size_t h = 0; h < 2; ++h) {
            const size_t at = i + 4 * h;
            const __m128i(&q)[4] = quarter[h];
            __m256d v = _mm256_mul_pd(_mm256_loadu_pd(table.w0 + at), _mm256_cvtepi32_pd(q[0]));
            v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(table.w1 + at), _mm256_cvtepi32_pd(q[1])));
            v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(table.w2 + at), _mm256_cvtepi32_pd(q[2])));
            v = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(table.w3 + at), _mm256_cvtepi32_pd(q[3])));
            // Below 65536 and not negative: the signed conversion truncates as the unsigned one does.
            half[h] = _mm_shuffle_epi8(_mm256_cvttpd_epi32(v), lowWords);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi64(half[0], half[1]));
    }
}

// A group whose blocks lie in 32 words of each row loads those words once per row and picks each
// block's pair with a word permutation; others gather. The loads are masked at the end of the table.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void UndistortAvx512(const UndistortionColumns& table,
                                                                                size_t count, size_t width,
                                                                                const uint16_t* src, size_t words,
                                                                                uint16_t* dst)
{
    const auto* top = reinterpret_cast<const int*>(src);
    const auto* bottom = reinterpret_cast<const int*>(src + width);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i one = _mm256_set1_epi32(1);
    for (size_t i = 0; i < count; i += 8) {
        const uint32_t groupBase = table.groupBase[i / 8];
        __m256i s[4];
        if (groupBase != kNoGroupBase) {
            const auto inTable = [words](size_t first) {
                return first + kGroupWords <= words ? ~__mmask32{0} : (__mmask32{1} << (words - first)) - 1;
            };
            const __m512i up = _mm512_maskz_loadu_epi16(inTable(groupBase), src + groupBase);
            const __m512i down = _mm512_maskz_loadu_epi16(inTable(groupBase + width), src + groupBase + width);
            const __m256i offset =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table.offset + i)));
            const __m512i left = _mm512_castsi256_si512(offset);
            const __m512i right = _mm512_castsi256_si512(_mm256_add_epi32(offset, one));
            // Word k of a 32-bit lane index picks word k of the row; the high halves pick word 0 and are masked.
            s[0] = _mm256_and_si256(_mm512_castsi512_si256(_mm512_permutexvar_epi16(left, up)), low);
            s[1] = _mm256_and_si256(_mm512_castsi512_si256(_mm512_permutexvar_epi16(right, up)), low);
            s[2] = _mm256_and_si256(_mm512_castsi512_si256(_mm512_permutexvar_epi16(left, down)), low);
            s[3] = _mm256_and_si256(_mm512_castsi512_si256(_mm512_permutexvar_epi16(right, down)), low);
        } else {
            const __m256i base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.base + i));
            const __m256i up = _mm256_i32gather_epi32(top, base, 2);
            const __m256i down = _mm256_i32gather_epi32(bottom, base, 2);
            s[0] = _mm256_and_si256(up, low);
            s[1] = _mm256_srli_epi32(up, 16);
            s[2] = _mm256_and_si256(down, low);
            s[3] = _mm256_srli_epi32(down, 16);
        }
        __m512d v = _mm512_mul_pd(_mm512_loadu_pd(table.w0 + i), _mm512_cvtepu32_pd(s[0]));
        v = _mm512_add_pd(v, _mm512_mul_pd(_mm512_loadu_pd(table.w1 + i), _mm512_cvtepu32_pd(s[1])));
        v = _mm512_add_pd(v, _mm512_mul_pd(_mm512_loadu_pd(table.w2 + i), _mm512_cvtepu32_pd(s[2])));
        v = _mm512_add_pd(v, _mm512_mul_pd(_mm512_loadu_pd(table.w3 + i), _mm512_cvtepu32_pd(s[3])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_cvtepi32_epi16(_mm512_cvttpd_epu32(v)));
    }
}

#else // other processors use the plain kernel only

void UndistortAvx2(const UndistortionColumns&, size_t, size_t, const uint16_t*, size_t, uint16_t*) {}
void UndistortAvx512(const UndistortionColumns&, size_t, size_t, const uint16_t*, size_t, uint16_t*) {}

#endif

} // namespace korvan
