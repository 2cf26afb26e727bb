// Instruction sets of the processor, asked of the compiler's CPU detection, and the process-wide limit.
#include "core/cpu_features.h"

#include <atomic>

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

bool HasNeon()
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return true; // part of the architecture: every 64-bit ARM Linux system has it
#else
    return false;
#endif
}

namespace {

std::atomic<InstructionSet> g_limit{InstructionSet::Avx512};

// How wide a set is, for the limit.
int Width(InstructionSet set)
{
    switch (set) {
    case InstructionSet::Portable:
        return 0;
    case InstructionSet::Avx2:
    case InstructionSet::Neon:
        return 1;
    case InstructionSet::Avx512:
        return 2;
    }
    return 0;
}

} // namespace

InstructionSet WidestInstructionSet()
{
    static const bool avx512 = HasAvx512();
    static const bool avx2 = HasAvx2();
    static const bool neon = HasNeon();
    const int limit = Width(g_limit.load(std::memory_order_relaxed));
    if (avx512 && limit >= 2)
        return InstructionSet::Avx512;
    if (avx2 && limit >= 1)
        return InstructionSet::Avx2;
    if (neon && limit >= 1)
        return InstructionSet::Neon;
    return InstructionSet::Portable;
}

void LimitInstructionSet(InstructionSet widest)
{
    g_limit.store(widest, std::memory_order_relaxed);
}

} // namespace korvan
