// Instruction sets of the processor, asked of the compiler's CPU detection, and the process-wide limit.
#include "core/cpu_features.h"

#include <algorithm>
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

namespace {

std::atomic<InstructionSet> g_limit{InstructionSet::Avx512};

InstructionSet ProcessorSet()
{
    static const InstructionSet set = HasAvx512() ? InstructionSet::Avx512
                                      : HasAvx2() ? InstructionSet::Avx2
                                                  : InstructionSet::Portable;
    return set;
}

} // namespace

InstructionSet WidestInstructionSet()
{
    return std::min(ProcessorSet(), g_limit.load(std::memory_order_relaxed));
}

void LimitInstructionSet(InstructionSet widest)
{
    g_limit.store(widest, std::memory_order_relaxed);
}

} // namespace korvan
