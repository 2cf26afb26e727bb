// Interior blocks of the 32-bit three-fold magnification in 256-bit vectors (AVX2 and AVX-512 builds).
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

KORVAN_TARGET_PUSH("avx2,avx512bw,avx512vl")
namespace magnify_avx512 {
#define KORVAN_MAGNIFY_MASKED_STORE 1
#include "render/magnify_wide_kernel.inc"
#undef KORVAN_MAGNIFY_MASKED_STORE
} // namespace magnify_avx512
KORVAN_TARGET_POP

size_t MagnifyInteriorRowAvx2(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return magnify_avx2::InteriorRow(src, kept, srcRow, out, outRow);
}

size_t MagnifyInteriorRowAvx512(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    return magnify_avx512::InteriorRow(src, kept, srcRow, out, outRow);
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
