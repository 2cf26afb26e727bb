// Rows of colour pixels drawn in vector lanes: eight pixels' bytes gathered from a colour table (or a
// lookup folded with one) at a time, 24-bit pixels packed from them with a byte shuffle.
#include "render/output_stage_wide.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "core/target_pragmas.h"

#include <immintrin.h>
#endif

namespace korvan {

namespace {

constexpr uint32_t kTopColour = 1023;

// The plain forms for the pixels after the last whole step. A 24-bit pixel is stored as its four
// bytes (the fourth overwritten by the next pixel), the line's last one as three.
inline void StorePixel(uint8_t* out, size_t i, size_t count, const uint8_t* bytes, bool rgb24)
{
    if (rgb24)
        std::memcpy(out + 3 * i, bytes, i + 1 < count ? 4 : 3);
    else
        std::memcpy(out + 4 * i, bytes, 4);
}

void DrawColourTail(const uint16_t* levels, const PixelBytes* pixels, uint8_t* out, size_t from, size_t count, bool rgb24)
{
    for (size_t i = from; i < count; ++i)
        StorePixel(out, i, count, pixels[levels[i] < kTopColour ? levels[i] : kTopColour].bytes, rgb24);
}

void DrawFoldedTail(const uint16_t* words, const LookupBounds& bounds, const DrawnEntry* drawn, uint16_t* levels,
                    uint8_t* out, size_t from, size_t count, bool rgb24)
{
    for (size_t i = from; i < count; ++i) {
        const uint32_t w = words[i];
        const uint32_t upper = w >= bounds.hi ? bounds.last : w - bounds.lo;
        const DrawnEntry& entry = drawn[w < bounds.lo ? 0 : upper];
        if (levels)
            levels[i] = static_cast<uint16_t>(entry.level);
        StorePixel(out, i, count, entry.bytes, rgb24);
    }
}

} // namespace

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

KORVAN_TARGET_PUSH("avx2")

namespace {

#include "render/lookup_index_avx2.h"

// Stores eight 4-byte pixels as 32-bit pixels, or as 24-bit ones: the first three bytes of each,
// 24 bytes, and 4 more that the next pixels overwrite (the caller keeps two pixels after the step).
inline void StoreEight(uint8_t* out, size_t i, __m256i pixels, bool rgb24)
{
    if (!rgb24) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), pixels);
        return;
    }
    const __m256i packed = _mm256_shuffle_epi8(
        pixels, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                                 12, 13, 14, -1, -1, -1, -1));
    uint8_t* d = out + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(packed, 1));
}

// How many pixels the steps of eight cover: a 24-bit step writes four bytes past its last pixel, which
// reach into the second pixel after it.
inline size_t WholeSteps(size_t count, bool rgb24)
{
    const size_t usable = !rgb24 ? count : count > 2 ? count - 2 : 0;
    return usable / 8 * 8;
}

inline __m256i LoadEightWords(const uint16_t* words)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
}

} // namespace

void DrawColourLevelsAvx2(const uint16_t* levels, const PixelBytes* pixels, uint8_t* out, size_t count, bool rgb24)
{
    const __m256i top = _mm256_set1_epi32(kTopColour);
    const auto* base = reinterpret_cast<const int*>(pixels);
    const size_t steps = WholeSteps(count, rgb24);
    for (size_t i = 0; i < steps; i += 8) {
        const __m256i index = _mm256_min_epu32(LoadEightWords(levels + i), top);
        StoreEight(out, i, _mm256_i32gather_epi32(base, index, 4), rgb24);
    }
    DrawColourTail(levels, pixels, out, steps, count, rgb24);
}

void DrawFoldedAvx2(const uint16_t* words, LookupBounds bounds, const DrawnEntry* drawn, uint16_t* levels, uint8_t* out,
                    size_t count, bool rgb24)
{
    const __m256i lo = _mm256_set1_epi32(static_cast<int32_t>(bounds.lo));
    const __m256i hi = _mm256_set1_epi32(static_cast<int32_t>(bounds.hi));
    const __m256i last = _mm256_set1_epi32(static_cast<int32_t>(bounds.last));
    const auto* bytes = reinterpret_cast<const int*>(drawn);
    const auto* entries = reinterpret_cast<const long long*>(drawn);
    const size_t steps = WholeSteps(count, rgb24);
    for (size_t i = 0; i < steps; i += 8) {
        const __m256i index = LookupIndex(LoadEightWords(words + i), lo, hi, last);
        if (!levels) {
            StoreEight(out, i, _mm256_i32gather_epi32(bytes, index, 8), rgb24);
            continue;
        }
        // Whole entries, bytes and level together, four to a gather; then the bytes and the levels
        // of the eight apart and in order.
        const __m256 first = _mm256_castsi256_ps(_mm256_i32gather_epi64(entries, _mm256_castsi256_si128(index), 8));
        const __m256 second = _mm256_castsi256_ps(_mm256_i32gather_epi64(entries, _mm256_extracti128_si256(index, 1), 8));
        const __m256i pixelBytes = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(first, second, 0x88)), 0xd8);
        const __m256i level = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(first, second, 0xdd)), 0xd8);
        StoreEight(out, i, pixelBytes, rgb24);
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(level), _mm256_extracti128_si256(level, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), packed);
    }
    DrawFoldedTail(words, bounds, drawn, levels, out, steps, count, rgb24);
}

KORVAN_TARGET_POP

#else // other processors use the plain loops only

void DrawColourLevelsAvx2(const uint16_t* levels, const PixelBytes* pixels, uint8_t* out, size_t count, bool rgb24)
{
    DrawColourTail(levels, pixels, out, 0, count, rgb24);
}

void DrawFoldedAvx2(const uint16_t* words, LookupBounds bounds, const DrawnEntry* drawn, uint16_t* levels, uint8_t* out,
                    size_t count, bool rgb24)
{
    DrawFoldedTail(words, bounds, drawn, levels, out, 0, count, rgb24);
}

#endif

} // namespace korvan
