// Three-fold magnification with the kernel chosen: the portable one is the reference and the fallback,
// the wide ones (32-bit images only; NEON 24-bit ones too) give the same bytes.
#ifndef KORVAN_RENDER_MAGNIFY_H
#define KORVAN_RENDER_MAGNIFY_H

#include "korvan.h"

namespace korvan {

enum class MagnifyKernel { Portable, Avx2, Avx512, Neon };

bool MagnifyKernelAvailable(MagnifyKernel kernel);

// KrLib_Magnify3 with `kernel` (which must be available) for the interior of 32-bit images;
// KrLib_Magnify3 takes the widest the processor has.
unsigned int Magnify3With(MagnifyKernel kernel, const unsigned char* src, unsigned int width, unsigned int height,
                          unsigned char* out, unsigned int outSize, unsigned int bytesPerPixel,
                          unsigned int skipColumns);

} // namespace korvan

#endif // KORVAN_RENDER_MAGNIFY_H
