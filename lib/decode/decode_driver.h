// The decode driver: one raw frame into the handle's temperature table and the caller's output.
#ifndef KORVAN_DECODE_DECODE_DRIVER_H
#define KORVAN_DECODE_DECODE_DRIVER_H

#include "core/internal.h"

namespace korvan {

// The body of KrLib_Decode: decodeLock is held and the arguments are checked.
unsigned int DecodeFrame(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize, unsigned int stride,
                         unsigned int mode);

// Decodes a frame afresh (decodeLock held) whatever the handle's decode state, and leaves that state
// as it was: a frame in progress keeps its table, settings and resolution. `saved` holds imageBytes
// bytes of scratch. For the pre-scans, which may run between a caller's decode and its finish.
unsigned int DecodeAside(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize, unsigned int stride,
                         unsigned int mode, uint8_t* saved);

} // namespace korvan

#endif // KORVAN_DECODE_DECODE_DRIVER_H
