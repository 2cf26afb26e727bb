// Per-pixel loops of gain control in vector lanes, for processors with AVX2, AVX-512 or Advanced SIMD.
#ifndef KORVAN_RENDER_GAIN_WIDE_H
#define KORVAN_RENDER_GAIN_WIDE_H

#include <cstddef>
#include <cstdint>

namespace korvan {

// A word lookup's bounds: a word below lo takes entry 0, one at or above hi entry `last`, any
// other entry w - lo.
struct LookupBounds {
    uint32_t lo;
    uint32_t hi;
    uint32_t last;
};

// out[i] = entries[index of words[i]] for i below count. The gathers read each entry as 32 bits, so
// `entries` must hold one readable word past entry `last`.
void LookUpWordsAvx2(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds, const uint16_t* entries);
void LookUpWordsAvx512(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds,
                       const uint16_t* entries);
// The same with Advanced SIMD on 64-bit ARM (no read past entry `last`).
void LookUpWordsNeon(const uint16_t* words, uint16_t* out, size_t count, LookupBounds bounds, const uint16_t* entries);

// A histogram mapping whose bins are whole words wide: a word's offset o = min(max(w - lo, 0), span - 1)
// lies in bin b = o / binWidth, and its level is base[b] + (o - b x binWidth) x slope[b] / binWidth.
// span is 32 x binWidth, at most 65536; base and slope are at most 1024.
struct BinnedLevels {
    uint32_t lo;
    uint32_t span;
    uint32_t binWidth;
    uint32_t base[32];
    uint32_t slope[32];
};

// The level of one word: the reference the vector kernel is held to.
uint16_t BinnedLevel(uint32_t w, const BinnedLevels& bins);

// out[i] = BinnedLevel(words[i]) for i below count, computed in lanes instead of looked up, so nothing
// of the size of the range has to be filled first.
void MapBinnedLevelsAvx512(const uint16_t* words, uint16_t* out, size_t count, const BinnedLevels& bins);

// Lowers lo to the smallest and raises hi to the largest of `count` words.
void WidenWordRangeAvx2(const uint16_t* words, size_t count, uint16_t& lo, uint16_t& hi);
void WidenWordRangeNeon(const uint16_t* words, size_t count, uint16_t& lo, uint16_t& hi);

} // namespace korvan

#endif // KORVAN_RENDER_GAIN_WIDE_H
