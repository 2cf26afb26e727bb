// Instruction sets of the processor, asked of the compiler's CPU detection.
#include "core/cpu_features.h"

namespace korvan {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

bool HasAvx2()
{
    return __builtin_cpu_supports("avx2");
}

bool HasAvx512()
{
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

#else

bool HasAvx2()
{
    return false;
}

bool HasAvx512()
{
    return false;
}

#endif

} // namespace korvan
