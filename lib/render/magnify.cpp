// Three-fold magnification of a 24- or 32-bit image with softened edges between source pixels.
#include "render/magnify.h"

#include "core/cpu_features.h"
#include "render/magnify_wide.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

using namespace korvan;

// Integer blends. The divisions by 3 and 5 are multiplications by a rounded-up 16-bit reciprocal
// followed by a 16-bit shift (in vector code, the high half of a 16-bit multiplication), exact over
// the whole range the blends can reach.
constexpr uint32_t kReciprocal3 = 21846;
constexpr uint32_t kReciprocal5 = 13108;
constexpr uint32_t Div3(uint32_t x) { return (x * kReciprocal3) >> 16; }
constexpr uint32_t Div5(uint32_t x) { return (x * kReciprocal5) >> 16; }

constexpr bool Exact(uint32_t (*divide)(uint32_t), uint32_t divisor)
{
    for (uint32_t x = 0; x <= divisor * 255; ++x)
        if (divide(x) != x / divisor)
            return false;
    return true;
}
static_assert(Exact(Div3, 3) && Exact(Div5, 5));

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

#if defined(__SSE2__)
// Interior pixels several at a time: the 16 bytes at each neighbour position are blended in 16-bit
// lanes, the divisions done as high-half multiplications. Lanes that are not colour channels (the
// fourth byte of a pixel, or the bytes past the chunk) are computed and discarded.
struct Wide {
    __m128i lo, hi;
};

inline Wide LoadWide(const uint8_t* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
}

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }

inline __m128i Narrow(__m128i lo, __m128i hi, uint32_t reciprocal)
{
    const __m128i k = _mm_set1_epi16(static_cast<short>(reciprocal));
    return _mm_packus_epi16(_mm_mulhi_epu16(lo, k), _mm_mulhi_epu16(hi, k));
}

inline __m128i EdgeWide(const Wide& p2, const Wide& n)
{
    return Narrow(Add(p2.lo, n.lo), Add(p2.hi, n.hi), kReciprocal3);
}

inline __m128i CornerWide(const Wide& p2, const Wide& h, const Wide& v, const Wide& d)
{
    return Narrow(Add(Add(p2.lo, h.lo), Add(v.lo, d.lo)), Add(Add(p2.hi, h.hi), Add(v.hi, d.hi)), kReciprocal5);
}

// The nine values of every block in the chunk, indexed output row * 3 + output column.
template <size_t Bpp>
inline void BlockValues(const uint8_t* p, size_t srcRow, __m128i (&v)[9])
{
    const Wide P = LoadWide(p);
    const Wide P2 = {Add(P.lo, P.lo), Add(P.hi, P.hi)};
    const Wide L = LoadWide(p - Bpp), R = LoadWide(p + Bpp);
    const Wide U = LoadWide(p - srcRow), UL = LoadWide(p - srcRow - Bpp), UR = LoadWide(p - srcRow + Bpp);
    const Wide D = LoadWide(p + srcRow), DL = LoadWide(p + srcRow - Bpp), DR = LoadWide(p + srcRow + Bpp);
    v[0] = CornerWide(P2, L, U, UL);
    v[1] = EdgeWide(P2, U);
    v[2] = CornerWide(P2, R, U, UR);
    v[3] = EdgeWide(P2, L);
    v[4] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    v[5] = EdgeWide(P2, R);
    v[6] = CornerWide(P2, L, D, DL);
    v[7] = EdgeWide(P2, D);
    v[8] = CornerWide(P2, R, D, DR);
}

template <size_t Bpp>
constexpr size_t kChunkPixels = Bpp == 3 ? 5 : 4;

// A chunk reads 16 bytes from the pixel right of its first one, and all its pixels are interior.
template <size_t Bpp>
constexpr bool ChunkFits(size_t x, size_t kept)
{
    return Bpp * (x + 1) + 16 <= Bpp * kept && x + kChunkPixels<Bpp> < kept;
}

// 24-bit: each output pixel is placed with one 4-byte store whose spare byte lands in the next block,
// which is written afterwards.
inline void InteriorChunk3(const uint8_t* p, size_t srcRow, uint8_t* o, size_t outRow)
{
    constexpr size_t Bpp = 3;
    __m128i values[9];
    BlockValues<Bpp>(p, srcRow, values);
    alignas(16) uint8_t v[9][16];
    for (size_t i = 0; i < 9; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(v[i]), values[i]);
    for (size_t r = 0; r < 3; ++r) {
        uint8_t* row = o + r * outRow;
        for (size_t i = 0; i < kChunkPixels<Bpp>; ++i)
            for (size_t k = 0; k < 3; ++k)
                std::memcpy(row + 3 * Bpp * i + Bpp * k, &v[3 * r + k][Bpp * i], 4);
    }
}

// Lanes 0 and 1 from `a`, lanes 2 and 3 from `b`, as the selector names them.
template <int Selector>
inline __m128i Pick(__m128i a, __m128i b)
{
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), Selector));
}

// 32-bit: the three columns of four blocks are interleaved into 12 output pixels per output row, and
// the fourth byte of every output pixel is taken from what the buffer held.
inline void InteriorChunk4(const uint8_t* p, size_t srcRow, uint8_t* o, size_t outRow)
{
    __m128i v[9];
    BlockValues<4>(p, srcRow, v);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (size_t r = 0; r < 3; ++r) {
        const __m128i a = v[3 * r], b = v[3 * r + 1], c = v[3 * r + 2];
        const __m128i abLow = _mm_unpacklo_epi32(a, b), abHigh = _mm_unpackhi_epi32(a, b);
        const __m128i out[3] = {
            Pick<_MM_SHUFFLE(3, 0, 1, 0)>(abLow, _mm_unpacklo_epi32(c, a)),                  // a0 b0 c0 a1
            Pick<_MM_SHUFFLE(1, 0, 3, 2)>(_mm_unpacklo_epi32(b, c), abHigh),                 // b1 c1 a2 b2
            Pick<_MM_SHUFFLE(3, 2, 3, 0)>(_mm_unpackhi_epi32(c, a), _mm_unpackhi_epi32(b, c)), // c2 a3 b3 c3
        };
        auto* row = reinterpret_cast<__m128i*>(o + r * outRow);
        for (size_t i = 0; i < 3; ++i) {
            const __m128i old = _mm_loadu_si128(row + i);
            _mm_storeu_si128(row + i, _mm_or_si128(_mm_and_si128(out[i], colour), _mm_andnot_si128(colour, old)));
        }
    }
}
#endif

// A wide kernel of the interior of a row (32-bit; with NEON 24-bit too): writes blocks from pixel 1 on and returns the first
// pixel it left (see magnify_wide.h); null where the portable kernel does all.
using WideRow = size_t (*)(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow);

// The row kernel of `kernel` for `Bpp`-byte pixels; none for the portable kernel, nor for AVX2, whose
// kernel takes the whole interior at once. NEON has one for either pixel size, AVX-512 for 32-bit.
template <size_t Bpp>
WideRow WideRowOf(MagnifyKernel kernel)
{
    switch (kernel) {
    case MagnifyKernel::Avx512:
        return Bpp == 4 ? MagnifyInteriorRowAvx512 : nullptr;
    case MagnifyKernel::Neon:
        return Bpp == 4 ? MagnifyInteriorRow32Neon : MagnifyInteriorRow24Neon;
    case MagnifyKernel::Portable:
    case MagnifyKernel::Avx2:
        break;
    }
    return nullptr;
}

// One source row: left edge pixel, the interior (from pixel `from`: a whole-image kernel wrote the blocks
// before it), right edge pixel.
template <size_t Bpp, bool HasU, bool HasD>
void Row(const uint8_t* src, size_t kept, size_t srcRow, uint8_t* out, size_t outRow, WideRow wideRow,
         size_t from = 1)
{
    Block<Bpp, false, true, HasU, HasD>(src, srcRow, out, outRow);
    size_t x = from;
    if constexpr (HasU && HasD) {
        if (wideRow)
            x = wideRow(src, kept, srcRow, out, outRow);
    }
#if defined(__SSE2__)
    if constexpr (HasU && HasD) {
        for (; ChunkFits<Bpp>(x, kept); x += kChunkPixels<Bpp>) {
            if constexpr (Bpp == 3)
                InteriorChunk3(src + x * Bpp, srcRow, out + 3 * x * Bpp, outRow);
            else
                InteriorChunk4(src + x * Bpp, srcRow, out + 3 * x * Bpp, outRow);
        }
    }
#endif
    for (; x + 1 < kept; ++x)
        Block<Bpp, true, true, HasU, HasD>(src + x * Bpp, srcRow, out + 3 * x * Bpp, outRow);
    const size_t last = kept - 1;
    Block<Bpp, true, false, HasU, HasD>(src + last * Bpp, srcRow, out + 3 * last * Bpp, outRow);
}

// Top row, interior rows, bottom row; `src` points at the first kept column of row 0.
template <size_t Bpp>
void Magnify(const uint8_t* src, size_t kept, size_t height, size_t srcRow, uint8_t* out, MagnifyKernel kernel)
{
    const size_t outRow = 3 * kept * Bpp;
    const WideRow wideRow = WideRowOf<Bpp>(kernel);
    size_t from = 1;
    if (Bpp == 4 && kernel == MagnifyKernel::Avx2)
        from = MagnifyColumnsAvx2(src, kept, height, srcRow, out, outRow);
    Row<Bpp, false, true>(src, kept, srcRow, out, outRow, wideRow, from);
    for (size_t y = 1; y + 1 < height; ++y)
        Row<Bpp, true, true>(src + y * srcRow, kept, srcRow, out + 3 * y * outRow, outRow, wideRow, from);
    const size_t last = height - 1;
    Row<Bpp, true, false>(src + last * srcRow, kept, srcRow, out + 3 * last * outRow, outRow, wideRow, from);
}

MagnifyKernel BestKernel()
{
    switch (WidestInstructionSet()) {
    case InstructionSet::Avx512:
        return MagnifyKernel::Avx512;
    case InstructionSet::Avx2:
        return MagnifyKernel::Avx2;
    case InstructionSet::Neon:
        return MagnifyKernel::Neon;
    case InstructionSet::Portable:
        break;
    }
    return MagnifyKernel::Portable;
}

} // namespace

namespace korvan {

bool MagnifyKernelAvailable(MagnifyKernel kernel)
{
    switch (kernel) {
    case MagnifyKernel::Portable:
        return true;
    case MagnifyKernel::Avx2:
        return HasAvx2();
    case MagnifyKernel::Avx512:
        return HasAvx512();
    case MagnifyKernel::Neon:
        return HasNeon();
    }
    return false;
}

unsigned int Magnify3With(MagnifyKernel kernel, const unsigned char* src, unsigned int width, unsigned int height,
                          unsigned char* out, unsigned int outSize, unsigned int bytesPerPixel,
                          unsigned int skipColumns)
{
    if (!src || !out)
        return KR_STATUS_NULL_POINTER;
    if (bytesPerPixel != 3 && bytesPerPixel != 4)
        return KR_STATUS_INVALID_VALUE;
    // No caller makes images under 3 kept columns by 2 rows; they are refused rather than guessed at.
    if (skipColumns >= width || width - skipColumns < 3 || height < 2)
        return KR_STATUS_INVALID_VALUE;
    const uint64_t kept = width - skipColumns;
    if (outSize < 9 * uint64_t{height} * kept * bytesPerPixel)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    const size_t srcRow = size_t{width} * bytesPerPixel;
    const uint8_t* first = src + size_t{skipColumns} * bytesPerPixel;
    if (bytesPerPixel == 3)
        Magnify<3>(first, kept, height, srcRow, out, kernel);
    else
        Magnify<4>(first, kept, height, srcRow, out, kernel);
    return KR_STATUS_OK;
}

} // namespace korvan

extern "C" KORVAN_API unsigned int KrLib_Magnify3(const unsigned char* src, unsigned int width, unsigned int height,
                                                  unsigned char* out, unsigned int outSize,
                                                  unsigned int bytesPerPixel, unsigned int skipColumns)
{
    return korvan::Magnify3With(BestKernel(), src, width, height, out, outSize, bytesPerPixel, skipColumns);
}
