// The entry index of a word lookup in AVX2 lanes. Include it only between KORVAN_TARGET_PUSH("avx2")
// (or wider) and KORVAN_TARGET_POP, inside an unnamed namespace.

// The entry index of eight words in 32-bit lanes: 0 below lo, last at or above hi, else w - lo (lo and
// hi reach 65536 at most, so every value is a positive 32-bit number).
inline __m256i LookupIndex(__m256i w, __m256i lo, __m256i hi, __m256i last)
{
    const __m256i below = _mm256_cmpgt_epi32(lo, w);
    const __m256i above = _mm256_cmpgt_epi32(hi, w); // all ones where w < hi
    const __m256i upper = _mm256_blendv_epi8(last, _mm256_sub_epi32(w, lo), above);
    return _mm256_andnot_si256(below, upper);
}
