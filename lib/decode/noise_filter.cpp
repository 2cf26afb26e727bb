// Edge-preserving noise filter of a temperature table.
#include "decode/noise_filter.h"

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

// One pixel with bounds checks, for the edge rows and columns.
uint16_t FilterEdgePixel(const uint16_t* in, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                         int32_t threshold)
{
    const int32_t c = in[y * width + x];
    int32_t sum = kSelfWeight * c;
    int32_t total = kSelfWeight;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t nx = int64_t{x} + dx;
            const int64_t ny = int64_t{y} + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            const int32_t weight = dx != 0 && dy != 0 ? kDiagonalWeight : kOrthogonalWeight;
            Accumulate(c, in[ny * width + nx], weight, threshold, sum, total);
        }
    }
    return Quotient(sum, total);
}

// The interior pixels 1 .. width - 2 of one row, with its rows above and below.
void FilterInteriorRow(const uint16_t* __restrict up, const uint16_t* __restrict row,
                       const uint16_t* __restrict down, uint16_t* __restrict out, uint32_t width,
                       int32_t threshold)
{
    for (uint32_t x = 1; x + 1 < width; ++x) {
        const int32_t c = row[x];
        int32_t sum = kSelfWeight * c;
        int32_t total = kSelfWeight;
        Accumulate(c, row[x - 1], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, row[x + 1], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, up[x], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, down[x], kOrthogonalWeight, threshold, sum, total);
        Accumulate(c, up[x - 1], kDiagonalWeight, threshold, sum, total);
        Accumulate(c, up[x + 1], kDiagonalWeight, threshold, sum, total);
        Accumulate(c, down[x - 1], kDiagonalWeight, threshold, sum, total);
        Accumulate(c, down[x + 1], kDiagonalWeight, threshold, sum, total);
        out[x] = Quotient(sum, total);
    }
}

} // namespace

uint32_t NoiseFilterThreshold(const _KrDev* handle)
{
    const uint32_t threshold = handle->noiseFilterThreshold;
    if (handle->tempConverter != KrLib_Priv_Decode_TEMPERATURE_16_B)
        return threshold;
    if (handle->tempResolution == 100)
        return threshold * 3;
    if (handle->tempResolution == 10)
        return threshold / 3;
    return threshold;
}

void NoiseFilter(const uint16_t* in, uint16_t* out, uint32_t width, uint32_t height, uint32_t threshold)
{
    if (width < 3 || height < 3) {
        std::memcpy(out, in, sizeof(uint16_t) * width * height);
        return;
    }
    // Words differ by at most 65535, so a larger threshold counts every neighbour alike.
    const int32_t t = threshold > 65536 ? 65536 : static_cast<int32_t>(threshold);
    for (uint32_t x = 0; x < width; ++x) {
        out[x] = FilterEdgePixel(in, width, height, x, 0, t);
        out[(height - 1) * width + x] = FilterEdgePixel(in, width, height, x, height - 1, t);
    }
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const uint16_t* row = in + y * width;
        uint16_t* outRow = out + y * width;
        outRow[0] = FilterEdgePixel(in, width, height, 0, y, t);
        FilterInteriorRow(row - width, row, row + width, outRow, width, t);
        outRow[width - 1] = FilterEdgePixel(in, width, height, width - 1, y, t);
    }
}

} // namespace korvan
