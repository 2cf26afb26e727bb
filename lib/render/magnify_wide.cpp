// Interior blocks of the 32-bit three-fold magnification in 256-bit vectors (AVX2 and AVX-512 builds).
//
// The blends are those of the portable kernel: 16-bit lanes, the divisions by 3 and 5 done as the high
// half of a multiplication by a rounded-up reciprocal. The three output columns of eight blocks are then
// interleaved into the 24 pixels of each output row with lane permutations.
#include "render/magnify_wide.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace korvan {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

// Every function of the included kernel is built for the instruction set of its namespace; GCC and
// clang say so in their own pragmas.
#if defined(__clang__)
#define KORVAN_TARGET_PUSH(isa) _Pragma(KORVAN_TARGET_TEXT(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define KORVAN_TARGET_POP _Pragma("clang attribute pop")
#else
#define KORVAN_TARGET_PUSH(isa) _Pragma("GCC push_options") _Pragma(KORVAN_TARGET_TEXT(GCC target(isa)))
#define KORVAN_TARGET_POP _Pragma("GCC pop_options")
#endif
#define KORVAN_TARGET_TEXT(x) #x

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
