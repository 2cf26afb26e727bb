// Edge-preserving noise filter of a temperature table: edges, portable rows and the choice of kernel.
#include "decode/noise_filter.h"

#include "decode/noise_filter_wide.h"

#include <cstring>

namespace korvan {

namespace {

constexpr int32_t kSelfWeight = 10;
constexpr int32_t kOrthogonalWeight = 10;
constexpr int32_t kDiagonalWeight = 7;

// Adds neighbour n of centre c when it lies within the threshold. Written without branches so the
// row loop vectorises.
inline void Accumulate(int32_t c, int32_t n, int32_t weight, int32_t threshold, int32_t& sum, int32_t& total)
{
    const int32_t d = n - c;
    const bool counts = (d < threshold) & (-d < threshold);
    sum += counts ? weight * n : 0;
    total += counts ? weight : 0;
}

// floor(sum / total) in single precision, which is exact here: sum < 78 x 65536 < 2^24 converts
// exactly, and a quotient below 65536 that is not whole lies at least 1/78 from the next whole
// number, far more than half a float step (1/512) there. It lets the division vectorise.
inline uint16_t Quotient(int32_t sum, int32_t total)
{
    return static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(sum) / static_cast<float>(total)));
}

// The neighbours of pixel x in the row above or below it.
inline void AccumulateOtherRow(int32_t c, const uint16_t* other, uint32_t x, bool left, bool right, int32_t threshold,
                               int32_t& sum, int32_t& total)
{
    Accumulate(c, other[x], kOrthogonalWeight, threshold, sum, total);
    if (left)
        Accumulate(c, other[x - 1], kDiagonalWeight, threshold, sum, total);
    if (right)
        Accumulate(c, other[x + 1], kDiagonalWeight, threshold, sum, total);
}

// Pixel x of a row, checking every neighbour; up and down are null at the top and bottom edges.
uint16_t FilterEdgePixel(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint32_t width, uint32_t x,
                         int32_t threshold)
{
    const int32_t c = row[x];
    int32_t sum = kSelfWeight * c;
    int32_t total = kSelfWeight;
    const bool left = x > 0;
    const bool right = x + 1 < width;
    if (left)
        Accumulate(c, row[x - 1], kOrthogonalWeight, threshold, sum, total);
    if (right)
        Accumulate(c, row[x + 1], kOrthogonalWeight, threshold, sum, total);
    if (up)
        AccumulateOtherRow(c, up, x, left, right, threshold, sum, total);
    if (down)
        AccumulateOtherRow(c, down, x, left, right, threshold, sum, total);
    return Quotient(sum, total);
}

// The top or bottom row: each pixel has its two row neighbours and the three of the one row
// beside it. The corners are done pixel by pixel.
void FilterEdgeRow(const uint16_t* __restrict row, const uint16_t* __restrict other, uint16_t* __restrict out,
                   size_t width, int32_t threshold)
{
    for (size_t x = 1; x + 1 < width; ++x) {
        const int32_t c = row[x];
        int32_t sum = kSelfWeight * c;
        int32_t total = kSelfWeight;
        Accumulate(c, row[x - 1], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, row[x + 1], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, other[x], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, other[x - 1], kDiagonalWeight, threshold, sum, total);
        Accumulate(c, other[x + 1], kDiagonalWeight, threshold, sum, total);
        out[x] = Quotient(sum, total);
    }
}

// The interior pixels 1 .. width - 2 of one row, with its rows above and below.
void FilterRowPortable(const uint16_t* __restrict up, const uint16_t* __restrict row, const uint16_t* __restrict down,
                       uint16_t* __restrict out, size_t width, uint32_t threshold)
{
    const int32_t t = static_cast<int32_t>(threshold);
    for (size_t x = 1; x + 1 < width; ++x) {
        const int32_t c = row[x];
        int32_t sum = kSelfWeight * c;
        int32_t total = kSelfWeight;
        Accumulate(c, row[x - 1], kOrthogonalWeight, t, sum, total);
        Accumulate(c, row[x + 1], kOrthogonalWeight, t, sum, total);
        Accumulate(c, up[x], kOrthogonalWeight, t, sum, total);
        Accumulate(c, down[x], kOrthogonalWeight, t, sum, total);
        Accumulate(c, up[x - 1], kDiagonalWeight, t, sum, total);
        Accumulate(c, up[x + 1], kDiagonalWeight, t, sum, total);
        Accumulate(c, down[x - 1], kDiagonalWeight, t, sum, total);
        Accumulate(c, down[x + 1], kDiagonalWeight, t, sum, total);
        out[x] = Quotient(sum, total);
    }
}

using RowKernel = void (*)(const uint16_t* up, const uint16_t* row, const uint16_t* down, uint16_t* out,
                           size_t width, uint32_t threshold);

// The AVX2 and NEON rows cover thresholds up to their 16-bit bound and rows of at least one vector.
RowKernel KernelFor(NoiseFilterKernel kernel, uint32_t width, uint32_t threshold)
{
    const bool narrowThreshold = threshold >= 1 && threshold <= kWideNoiseFilterMaxThreshold;
    if (kernel == NoiseFilterKernel::Neon)
        return narrowThreshold && width - 2 >= kNeonLanes ? FilterRowNeon : FilterRowPortable;
    if (kernel != NoiseFilterKernel::Portable && narrowThreshold && width - 2 >= kAvx2Lanes)
        return FilterRowAvx2;
    return FilterRowPortable;
}

NoiseFilterKernel BestKernel()
{
    switch (WidestInstructionSet()) {
    case InstructionSet::Avx512:
        return NoiseFilterKernel::Avx512;
    case InstructionSet::Avx2:
        return NoiseFilterKernel::Avx2;
    case InstructionSet::Neon:
        return NoiseFilterKernel::Neon;
    case InstructionSet::Portable:
        break;
    }
    return NoiseFilterKernel::Portable;
}

} // namespace

uint32_t NoiseFilterThreshold(const _KrDev* handle)
{
    const uint32_t threshold = handle->decodeSnapshot.noiseFilterThreshold;
    if (handle->tempConverter != KrLib_Priv_Decode_TEMPERATURE_16_B)
        return threshold;
    if (handle->tempResolution == 100)
        return threshold * 3;
    if (handle->tempResolution == 10)
        return threshold / 3;
    return threshold;
}

bool NoiseFilterKernelAvailable(NoiseFilterKernel kernel)
{
    switch (kernel) {
    case NoiseFilterKernel::Portable:
        return true;
    case NoiseFilterKernel::Avx2:
        return HasAvx2();
    case NoiseFilterKernel::Avx512:
        return HasAvx512();
    case NoiseFilterKernel::Neon:
        return HasNeon();
    }
    return false;
}

void NoiseFilterWith(NoiseFilterKernel kernel, const uint16_t* in, uint16_t* out, uint32_t width, uint32_t height,
                     uint32_t threshold)
{
    // Threshold 0 counts no neighbour, and small images have no interior worth filtering.
    if (width < 3 || height < 3 || threshold == 0) {
        std::memcpy(out, in, sizeof(uint16_t) * width * height);
        return;
    }
    // Words differ by at most 65535, so a larger threshold counts every neighbour alike.
    if (threshold > 65536)
        threshold = 65536;
    // The AVX-512 kernel takes whole frames of at least one vector's width, edges included.
    if (kernel == NoiseFilterKernel::Avx512 && threshold <= kWideNoiseFilterMaxThreshold && width >= kAvx512Lanes) {
        FilterFrameAvx512(in, out, width, height, threshold);
        return;
    }
    const int32_t t = static_cast<int32_t>(threshold);
    const RowKernel filterRow = KernelFor(kernel, width, threshold);
    const uint32_t right = width - 1;
    const uint16_t* bottom = in + (height - 1) * width;
    uint16_t* outBottom = out + (height - 1) * width;
    FilterEdgeRow(in, in + width, out, width, t);
    FilterEdgeRow(bottom, bottom - width, outBottom, width, t);
    out[0] = FilterEdgePixel(nullptr, in, in + width, width, 0, t);
    out[right] = FilterEdgePixel(nullptr, in, in + width, width, right, t);
    outBottom[0] = FilterEdgePixel(bottom - width, bottom, nullptr, width, 0, t);
    outBottom[right] = FilterEdgePixel(bottom - width, bottom, nullptr, width, right, t);
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const uint16_t* row = in + y * width;
        uint16_t* outRow = out + y * width;
        filterRow(row - width, row, row + width, outRow, width, threshold);
        outRow[0] = FilterEdgePixel(row - width, row, row + width, width, 0, t);
        outRow[right] = FilterEdgePixel(row - width, row, row + width, width, right, t);
    }
}

void NoiseFilter(const uint16_t* in, uint16_t* out, uint32_t width, uint32_t height, uint32_t threshold)
{
    NoiseFilterWith(BestKernel(), in, out, width, height, threshold);
}

} // namespace korvan
