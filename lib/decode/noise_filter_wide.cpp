// Interior rows of the noise filter in 16-bit vector lanes (AVX2 and AVX-512 builds of one kernel).
//
// Each pixel's new word is c + floor(D / T), with D the weighted sum of (n - c) over the counted
// neighbours and T the total weight, which equals floor((10c + sum of w n) / T). A counted
// neighbour differs by less than the threshold, so D fits 16 bits and eight pixels share what one
// takes in 32 bits. The division runs in single precision on D + K T (K = threshold keeps it
// positive, below 2^17): exact, since a quotient below 2^10 that is not whole lies at least 1/78
// from the next whole number, far more than a float step there.
#include "decode/noise_filter_wide.h"

#include <cstring>

namespace korvan {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

namespace {

template <size_t Lanes>
struct Vectors {
    typedef uint16_t Words __attribute__((vector_size(2 * Lanes)));
    typedef int16_t Signed __attribute__((vector_size(2 * Lanes)));
    typedef int32_t Wide __attribute__((vector_size(4 * Lanes)));
    typedef float Floats __attribute__((vector_size(4 * Lanes)));
};

// Adds one neighbour row segment: its difference where it counts, and -1 per counted lane to cnt.
template <size_t Lanes>
[[gnu::always_inline]] inline void Take(const typename Vectors<Lanes>::Words& c, const uint16_t* neighbour,
                                        const typename Vectors<Lanes>::Words& limit,
                                        typename Vectors<Lanes>::Signed& differences,
                                        typename Vectors<Lanes>::Signed& counted)
{
    using Signed = typename Vectors<Lanes>::Signed;
    typename Vectors<Lanes>::Words n;
    std::memcpy(&n, neighbour, sizeof n);
    const typename Vectors<Lanes>::Words distance = n > c ? n - c : c - n;
    const Signed counts = (Signed)(distance <= limit); // all ones where the neighbour counts
    differences += (Signed)(n - c) & counts;
    counted -= counts;
}

template <size_t Lanes>
[[gnu::always_inline]] inline void FilterRowWide(const uint16_t* __restrict up, const uint16_t* __restrict row,
                                                 const uint16_t* __restrict down, uint16_t* __restrict out,
                                                 size_t width, uint32_t threshold)
{
    using V = Vectors<Lanes>;
    typename V::Words limit;
    for (size_t i = 0; i < Lanes; ++i)
        limit[i] = static_cast<uint16_t>(threshold - 1);
    const int32_t offset = static_cast<int32_t>(threshold);
    // The last vector is moved back to end at the last interior pixel; it recomputes a few words.
    for (size_t x = 1;; x += Lanes) {
        const bool last = x + Lanes + 1 >= width;
        if (last)
            x = width - 1 - Lanes;
        typename V::Words c;
        std::memcpy(&c, row + x, sizeof c);
        typename V::Signed orthogonal{}, diagonal{}, orthogonalCount{}, diagonalCount{};
        Take<Lanes>(c, row + x - 1, limit, orthogonal, orthogonalCount);
        Take<Lanes>(c, row + x + 1, limit, orthogonal, orthogonalCount);
        Take<Lanes>(c, up + x, limit, orthogonal, orthogonalCount);
        Take<Lanes>(c, down + x, limit, orthogonal, orthogonalCount);
        Take<Lanes>(c, up + x - 1, limit, diagonal, diagonalCount);
        Take<Lanes>(c, up + x + 1, limit, diagonal, diagonalCount);
        Take<Lanes>(c, down + x - 1, limit, diagonal, diagonalCount);
        Take<Lanes>(c, down + x + 1, limit, diagonal, diagonalCount);
        const typename V::Signed weighted = 10 * orthogonal + 7 * diagonal;
        const typename V::Wide total =
            __builtin_convertvector(10 + 10 * orthogonalCount + 7 * diagonalCount, typename V::Wide);
        const typename V::Wide shifted = __builtin_convertvector(weighted, typename V::Wide) + offset * total;
        const typename V::Wide quotient =
            __builtin_convertvector(__builtin_convertvector(shifted, typename V::Floats) /
                                        __builtin_convertvector(total, typename V::Floats),
                                    typename V::Wide) -
            offset;
        const typename V::Words result = c + (typename V::Words)__builtin_convertvector(quotient, typename V::Signed);
        std::memcpy(out + x, &result, sizeof result);
        if (last)
            break;
    }
}

} // namespace

__attribute__((target("avx2"))) void FilterRowAvx2(const uint16_t* up, const uint16_t* row, const uint16_t* down,
                                                   uint16_t* out, size_t width, uint32_t threshold)
{
    FilterRowWide<kAvx2Lanes>(up, row, down, out, width, threshold);
}

__attribute__((target("avx512bw,avx512vl"))) void FilterRowAvx512(const uint16_t* up, const uint16_t* row,
                                                                  const uint16_t* down, uint16_t* out, size_t width,
                                                                  uint32_t threshold)
{
    FilterRowWide<kAvx512Lanes>(up, row, down, out, width, threshold);
}

#else // other processors use the portable rows only

void FilterRowAvx2(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, size_t, uint32_t) {}
void FilterRowAvx512(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, size_t, uint32_t) {}

#endif

} // namespace korvan
