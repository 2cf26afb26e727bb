// The oriented byte-swapping copy, chosen at run time: built for AVX-512 it takes 32 words a step, and
// every type B frame's conversion and every raw-count output make one.
#include "core/table_orientation.h"

#include "core/cpu_features.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "core/target_pragmas.h"
#define KORVAN_HAS_WIDE_WORD_COPY 1
#endif

namespace korvan {

#ifdef KORVAN_HAS_WIDE_WORD_COPY
namespace {

KORVAN_TARGET_PUSH("avx2,avx512bw,avx512vl")
void CopyImageWordsAvx512(const unsigned char* image, unsigned char* out, size_t pixelCount, bool upsideDown)
{
    CopyImageWordsOriented(image, out, pixelCount, upsideDown);
}
KORVAN_TARGET_POP

} // namespace
#endif

void CopyImageWords(const unsigned char* image, unsigned char* out, size_t pixelCount, bool upsideDown)
{
#ifdef KORVAN_HAS_WIDE_WORD_COPY
    if (WidestInstructionSet() == InstructionSet::Avx512) {
        CopyImageWordsAvx512(image, out, pixelCount, upsideDown);
        return;
    }
#endif
    if (WidestInstructionSet() == InstructionSet::Neon) {
        CopyImageWordsNeon(image, out, pixelCount, upsideDown);
        return;
    }
    CopyImageWordsOriented(image, out, pixelCount, upsideDown);
}

} // namespace korvan
