// Instruction sets of the processor the library runs on, for the kernels chosen at run time.
#ifndef KORVAN_CORE_CPU_FEATURES_H
#define KORVAN_CORE_CPU_FEATURES_H

namespace korvan {

// What the processor has.
bool HasAvx2();
bool HasAvx512(); // AVX-512 with byte and word lanes (BW) at every vector length (VL)
bool HasNeon();   // 64-bit ARM's Advanced SIMD

// The widest set the run-time chosen kernels may use: what the processor has, no wider than the limit.
// Every fast path gives the bytes of its reference twin, so the limit changes speed only. Portable
// selects the reference of every path (the scalar kernels, the type A formula per pixel, the gain
// lookup and colour table apart); tests set it to run the references through whole decodes.
// The limit is a width: Neon, as wide as Avx2, is what a 64-bit ARM processor gets under a limit of Avx2
// or wider, and an x86 processor under a limit of Neon gets Avx2.
enum class InstructionSet { Portable = 0, Avx2 = 1, Avx512 = 2, Neon = 3 };
InstructionSet WidestInstructionSet();
void LimitInstructionSet(InstructionSet widest);

} // namespace korvan

#endif // KORVAN_CORE_CPU_FEATURES_H
