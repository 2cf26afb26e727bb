// The undistortion table in columns (one array per field) and its kernels: portable, AVX2, AVX-512, NEON.
#ifndef KORVAN_DECODE_UNDISTORTION_WIDE_H
#define KORVAN_DECODE_UNDISTORTION_WIDE_H

#include <cstddef>
#include <cstdint>

namespace korvan {

// Entry i samples words base[i], base[i] + 1, base[i] + width and base[i] + width + 1 with weights
// w0[i] to w3[i]. Neighbouring entries sample neighbouring blocks, so most groups of eight (entries
// 8 g to 8 g + 7) reach only the 32 words from groupBase[g] on in each of their two rows: then
// base[i] = groupBase[g] + offset[i]; otherwise groupBase[g] is kNoGroupBase.
struct UndistortionColumns {
    const uint32_t* base;
    const double* w0;
    const double* w1;
    const double* w2;
    const double* w3;
    const uint32_t* groupBase;
    const uint8_t* offset;
};

constexpr uint32_t kNoGroupBase = UINT32_MAX;
constexpr uint32_t kGroupWords = 32;

// Writes dst[0 .. count) (count a multiple of 8), entries whose four words all lie in the `words`
// words of src, as
// ((w0 s0 + w1 s1) + w2 s2) + w3 s3 in double precision, truncated: the plain kernel's sum, term by
// term, so the words are the same.
void UndistortAvx2(const UndistortionColumns& table, size_t count, size_t width, const uint16_t* src, size_t words,
                   uint16_t* dst);
void UndistortAvx512(const UndistortionColumns& table, size_t count, size_t width, const uint16_t* src, size_t words,
                     uint16_t* dst);
void UndistortNeon(const UndistortionColumns& table, size_t count, size_t width, const uint16_t* src, size_t words,
                   uint16_t* dst);

} // namespace korvan

#endif // KORVAN_DECODE_UNDISTORTION_WIDE_H
