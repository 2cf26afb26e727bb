// Three-fold magnification of a 24- or 32-bit image with softened edges between source pixels.
#include "korvan.h"

#include <cstddef>
#include <cstdint>

namespace {

// Integer blends; the divisions by 3 and 5 are multiplications by a rounded-up reciprocal, exact
// over the whole range the blends can reach (checked below).
constexpr uint32_t Div3(uint32_t x) { return (x * 683u) >> 11; }
constexpr uint32_t Div5(uint32_t x) { return (x * 13108u) >> 16; }

constexpr bool Div3Exact()
{
    for (uint32_t x = 0; x <= 3 * 255; ++x)
        if (Div3(x) != x / 3)
            return false;
    return true;
}
constexpr bool Div5Exact()
{
    for (uint32_t x = 0; x <= 5 * 255; ++x)
        if (Div5(x) != x / 5)
            return false;
    return true;
}
static_assert(Div3Exact() && Div5Exact());

inline uint8_t Edge(uint32_t p, uint32_t n) { return static_cast<uint8_t>(Div3(2 * p + n)); }

template <bool HasH, bool HasV>
inline uint8_t Corner(uint32_t p, uint32_t h, uint32_t v, uint32_t d)
{
    if constexpr (HasH && HasV)
        return static_cast<uint8_t>(Div5(2 * p + h + v + d));
    else if constexpr (HasH)
        return Edge(p, h);
    else if constexpr (HasV)
        return Edge(p, v);
    else
        return static_cast<uint8_t>(p);
}

// Writes the 3 x 3 block of the source pixel at `p`. Which neighbours exist is fixed at compile time,
// so every straight loop below runs without border tests. A missing neighbour is never read.
template <size_t Bpp, bool HasL, bool HasR, bool HasU, bool HasD>
inline void Block(const uint8_t* p, size_t srcRow, uint8_t* o, size_t outRow)
{
    uint8_t* top = o;
    uint8_t* mid = o + outRow;
    uint8_t* bot = o + 2 * outRow;
    for (size_t c = 0; c < 3; ++c) {
        const uint32_t P = p[c];
        const uint32_t L = HasL ? p[c - Bpp] : P;
        const uint32_t R = HasR ? p[c + Bpp] : P;
        const uint32_t U = HasU ? p[c - srcRow] : P;
        const uint32_t D = HasD ? p[c + srcRow] : P;
        const uint32_t UL = HasU && HasL ? p[c - srcRow - Bpp] : P;
        const uint32_t UR = HasU && HasR ? p[c - srcRow + Bpp] : P;
        const uint32_t DL = HasD && HasL ? p[c + srcRow - Bpp] : P;
        const uint32_t DR = HasD && HasR ? p[c + srcRow + Bpp] : P;

        top[c] = Corner<HasL, HasU>(P, L, U, UL);
        top[Bpp + c] = Edge(P, U);
        top[2 * Bpp + c] = Corner<HasR, HasU>(P, R, U, UR);
        mid[c] = Edge(P, L);
        mid[Bpp + c] = static_cast<uint8_t>(P);
        mid[2 * Bpp + c] = Edge(P, R);
        bot[c] = Corner<HasL, HasD>(P, L, D, DL);
        bot[Bpp + c] = Edge(P, D);
        bot[2 * Bpp + c] = Corner<HasR, HasD>(P, R, D, DR);
    }
}

// One source row: left edge pixel, the interior, right edge pixel.
template <size_t Bpp, bool HasU, bool HasD>
void Row(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow)
{
    Block<Bpp, false, true, HasU, HasD>(src, srcRow, out, outRow);
    for (size_t x = 1; x + 1 < kept; ++x)
        Block<Bpp, true, true, HasU, HasD>(src + x * Bpp, srcRow, out + 3 * x * Bpp, outRow);
    const size_t last = kept - 1;
    Block<Bpp, true, false, HasU, HasD>(src + last * Bpp, srcRow, out + 3 * last * Bpp, outRow);
}

// Top row, interior rows, bottom row; `src` points at the first kept column of row 0.
template <size_t Bpp>
void Magnify(const uint8_t* src, size_t kept, size_t height, size_t srcRow, uint8_t* out)
{
    const size_t outRow = 3 * kept * Bpp;
    Row<Bpp, false, true>(src, kept, srcRow, out, outRow);
    for (size_t y = 1; y + 1 < height; ++y)
        Row<Bpp, true, true>(src + y * srcRow, kept, srcRow, out + 3 * y * outRow, outRow);
    const size_t last = height - 1;
    Row<Bpp, true, false>(src + last * srcRow, kept, srcRow, out + 3 * last * outRow, outRow);
}

} // namespace

extern "C" KORVAN_API unsigned int KrLib_Magnify3(const unsigned char* src, unsigned int width, unsigned int height,
                                                  unsigned char* out, unsigned int outSize,
                                                  unsigned int bytesPerPixel, unsigned int skipColumns)
{
    if (!src || !out)
        return KR_STATUS_NULL_POINTER;
    if (bytesPerPixel != 3 && bytesPerPixel != 4)
        return KR_STATUS_INVALID_VALUE;
    // Every block needs a neighbour on at least one side in each direction.
    if (skipColumns >= width || width - skipColumns < 3 || height < 2)
        return KR_STATUS_INVALID_VALUE;
    const uint64_t kept = width - skipColumns;
    if (outSize < 9 * uint64_t{height} * kept * bytesPerPixel)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    const size_t srcRow = size_t{width} * bytesPerPixel;
    const uint8_t* first = src + size_t{skipColumns} * bytesPerPixel;
    if (bytesPerPixel == 3)
        Magnify<3>(first, kept, height, srcRow, out);
    else
        Magnify<4>(first, kept, height, srcRow, out);
    return KR_STATUS_OK;
}
