// The instruction-set limit of a benchmark run: --instruction-set=avx512|avx2|neon|plain, or the environment
// variable KORVAN_INSTRUCTION_SET, so that every kernel path can be measured on one machine.
#ifndef KORVAN_BENCH_INSTRUCTION_SET_OPTION_H
#define KORVAN_BENCH_INSTRUCTION_SET_OPTION_H

#include "core/cpu_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvan::bench {

inline const char* InstructionSetName(InstructionSet set)
{
    switch (set) {
    case InstructionSet::Avx512:
        return "avx512";
    case InstructionSet::Avx2:
        return "avx2";
    case InstructionSet::Neon:
        return "neon";
    case InstructionSet::Portable:
        break;
    }
    return "plain";
}

// Takes --instruction-set=NAME out of the arguments (the option wins over the variable), sets the
// library's limit and prints the path the run measures. False, after a message, for an unknown name
// or a set this processor lacks: a run that silently measured a narrower path would mislabel its figures.
inline bool ApplyInstructionSetLimit(int& argc, char** argv)
{
    constexpr const char* kOption = "--instruction-set=";
    const char* name = std::getenv("KORVAN_INSTRUCTION_SET");
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, std::strlen(kOption)) == 0)
            name = argv[i] + std::strlen(kOption);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    InstructionSet asked = InstructionSet::Avx512;
    if (name && *name) {
        if (std::strcmp(name, "avx512") == 0)
            asked = InstructionSet::Avx512;
        else if (std::strcmp(name, "avx2") == 0)
            asked = InstructionSet::Avx2;
        else if (std::strcmp(name, "neon") == 0)
            asked = InstructionSet::Neon;
        else if (std::strcmp(name, "plain") == 0)
            asked = InstructionSet::Portable;
        else {
            std::fprintf(stderr, "***ERROR:unknown instruction set '%s' (avx512, avx2, neon or plain)\n", name);
            return false;
        }
        LimitInstructionSet(asked);
        if (WidestInstructionSet() != asked) {
            std::fprintf(stderr, "***ERROR:this processor cannot run the %s kernels (it has %s)\n",
                         InstructionSetName(asked), InstructionSetName(WidestInstructionSet()));
            return false;
        }
    }
    std::printf("Kernels: %s (processor: AVX2 %s, AVX-512 BW/VL %s)\n", InstructionSetName(WidestInstructionSet()),
                HasAvx2() ? "yes" : "no", HasAvx512() ? "yes" : "no");
    return true;
}

} // namespace korvan::bench

#endif // KORVAN_BENCH_INSTRUCTION_SET_OPTION_H
