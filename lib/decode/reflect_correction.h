// Reflection correction: learning a fixed pattern from frames and subtracting it.
#ifndef KORVAN_DECODE_REFLECT_CORRECTION_H
#define KORVAN_DECODE_REFLECT_CORRECTION_H

#include "core/internal.h"

namespace korvan {

// The decode driver's reflection step, run under decodeLock on a freshly converted table: while
// generating, adds the frame to the accumulator; otherwise applies the loaded correction, if any.
void ReflectCorrStep(_KrDev* handle, uint16_t* table);

} // namespace korvan

#endif // KORVAN_DECODE_REFLECT_CORRECTION_H
