// Instruction sets of the processor the library runs on, for the kernels chosen at run time.
#ifndef KORVAN_CORE_CPU_FEATURES_H
#define KORVAN_CORE_CPU_FEATURES_H

namespace korvan {

bool HasAvx2();
bool HasAvx512(); // AVX-512 with byte and word lanes (BW) at every vector length (VL)

} // namespace korvan

#endif // KORVAN_CORE_CPU_FEATURES_H
