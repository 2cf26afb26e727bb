// Widening an 8-bit grey image to 24- or 32-bit pixels.
#include "korvan.h"

#include <cstdint>
#include <cstring>

namespace {

// Copies each grey byte into every byte of its output pixel, so a 32-bit pixel's fourth byte also
// gets the grey value; bytes past a line's packed pixels are left as they were.
template <unsigned BytesPerPixel>
void WidenRows(const unsigned char* gray, unsigned width, unsigned height, unsigned char* out, size_t lineBytes)
{
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* dst = out + y * lineBytes;
        const unsigned char* src = gray + static_cast<size_t>(y) * width;
        for (unsigned x = 0; x < width; ++x)
            std::memset(dst + x * BytesPerPixel, src[x], BytesPerPixel);
    }
}

} // namespace

extern "C" unsigned int KrLib_Gray8ToRGB(const unsigned char* gray, unsigned int width, unsigned int height,
                                         unsigned char* out, unsigned int outSize, unsigned int stride,
                                         unsigned int bytesPerPixel)
{
    // Sizes in 64 bits: a product that overflows 32 bits must fail the size test, not pass it wrapped.
    const uint64_t packedLine = static_cast<uint64_t>(bytesPerPixel) * width;
    // A zero stride means packed lines, e.g. 3 x 100 = 300 bytes for a 100-pixel line.
    const uint64_t lineBytes = stride != 0 ? stride : packedLine;
    // Sizes are checked before pointers, so a short buffer reports NOT_ENOUGH_SIZE even when a
    // pointer is null.
    if (lineBytes * height > outSize)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    if (!gray || !out)
        return KR_STATUS_NULL_POINTER;
    if (bytesPerPixel != 3 && bytesPerPixel != 4)
        return KR_STATUS_INVALID_VALUE;
    // A stride shorter than a packed line would make rows overlap.
    if (stride != 0 && stride < packedLine)
        return KR_STATUS_INVALID_VALUE;
    if (bytesPerPixel == 3)
        WidenRows<3>(gray, width, height, out, lineBytes);
    else
        WidenRows<4>(gray, width, height, out, lineBytes);
    return KR_STATUS_OK;
}
