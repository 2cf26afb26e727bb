// Lens undistortion: a bilinear sampling table built once per strength and applied to every frame.
#include "korvan.h"

#include "core/cpu_features.h"
#include "core/owned.h"
#include "decode/undistortion_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned int kMinSide = 3; // the sampled 2 x 2 blocks need a pixel on each side of the centre
constexpr int kInvalidState = 22;
constexpr int kNoMemory = 12;

// The mean of the 2 x 2 block at the pixel itself; its weights add up to 0.999999.
Undistortion::Entry FallbackEntry(unsigned int i, unsigned int j)
{
    return {static_cast<int32_t>(i), static_cast<int32_t>(j), 0.25, 0.25, 0.25, 0.249999};
}

// True when s truncated toward zero lies in [1, side - 2]. Compared as doubles first: a coordinate that is
// not a number, or too large for an integer, must never be converted.
bool InsideSamplable(double s, unsigned int side)
{
    return s >= 1.0 && s < static_cast<double>(side) - 1.0;
}

Undistortion::Entry BuildEntry(unsigned int i, unsigned int j, unsigned int width, unsigned int height, double k2)
{
    const double W = width;
    const double H = height;
    const double dx = static_cast<double>(static_cast<int64_t>(i) - width / 2);
    const double dy = static_cast<double>(static_cast<int64_t>(j) - height / 2);
    // The lens maps output radius r to input radius q = k r / sqrt(r^2 + k^2), k = width / strength.
    const double r2 = dx * dx + dy * dy;
    const double r = std::sqrt(r2);
    const double q = std::sqrt(k2 * r2 / (r2 + k2));
    const double ratio = std::fabs(r) < 1e-6 ? 0.0 : q / r;

    const double sx = dx * ratio + 0.5 * W;
    const double sy = dy * ratio + 0.5 * H;
    if (!InsideSamplable(sx, width) || !InsideSamplable(sy, height))
        return FallbackEntry(i, j);
    const auto ix = static_cast<int32_t>(sx);
    const auto iy = static_cast<int32_t>(sy);

    // Pixel centres lie at integer + 0.5: pick the 2 x 2 block whose centres surround (sx, sy).
    const double fx = sx - 0.5 >= ix ? sx + 1.0 : sx;
    const double fy = sy - 0.5 >= iy ? sy + 1.0 : sy;
    const auto x = static_cast<int32_t>(fx - 1.0);
    const auto y = static_cast<int32_t>(fy - 1.0);
    const double a = std::trunc(fx) - sx + 0.5; // share of column x
    const double b = std::trunc(fy) - sy + 0.5; // share of row y

    auto unit = [](double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
    double w0 = unit(a * b);
    double w1 = unit(b * (1.0 - a));
    double w2 = unit(a * (1.0 - b));
    double w3 = unit((1.0 - a) * (1.0 - b));
    const double sum = w0 + w1 + w2 + w3;
    if (sum < 1.0) {
        // The smallest weight takes up what rounding lost.
        const double missing = 1.0 - sum;
        if (w0 < w1 && w0 < w2 && w0 < w3)
            w0 += missing;
        else if (w1 < w0 && w1 < w2 && w1 < w3)
            w1 += missing;
        else if (w2 < w0 && w2 < w1 && w2 < w3)
            w2 += missing;
        else
            w3 += missing;
    }
    return {x, y, w0, w1, w2, w3};
}

// The table is one allocation, in columns (one array per field) for the wide kernels and the plain
// loop alike: four weight arrays, then bases, group bases and offsets.
size_t Groups(size_t count)
{
    return (count + 7) / 8;
}

size_t TableBytes(size_t count)
{
    return count * (4 * sizeof(double) + sizeof(uint32_t) + 1) + Groups(count) * sizeof(uint32_t);
}

korvan::UndistortionColumns Columns(unsigned char* table, size_t count)
{
    auto* weights = reinterpret_cast<double*>(table);
    auto* base = reinterpret_cast<uint32_t*>(weights + 4 * count);
    auto* groupBase = base + count;
    auto* offset = reinterpret_cast<uint8_t*>(groupBase + Groups(count));
    return {base, weights, weights + count, weights + 2 * count, weights + 3 * count, groupBase, offset};
}

// Writes entry i of the columns.
void PutEntry(const korvan::UndistortionColumns& c, size_t i, size_t width, const Undistortion::Entry& e)
{
    const_cast<uint32_t*>(c.base)[i] = static_cast<uint32_t>(static_cast<size_t>(e.y) * width + static_cast<size_t>(e.x));
    const_cast<double*>(c.w0)[i] = e.w0;
    const_cast<double*>(c.w1)[i] = e.w1;
    const_cast<double*>(c.w2)[i] = e.w2;
    const_cast<double*>(c.w3)[i] = e.w3;
}

// Groups of eight entries whose blocks lie within kGroupWords words take their bases as offsets from
// the group's first word.
void FillGroups(size_t count, const korvan::UndistortionColumns& c)
{
    const uint32_t* base = c.base;
    auto* groupBase = const_cast<uint32_t*>(c.groupBase);
    auto* offset = const_cast<uint8_t*>(c.offset);
    for (size_t g = 0; g < Groups(count); ++g) {
        const size_t end = std::min(count, 8 * g + 8);
        uint32_t first = base[8 * g];
        uint32_t last = first;
        for (size_t i = 8 * g; i < end; ++i) {
            first = std::min(first, base[i]);
            last = std::max(last, base[i]);
        }
        // Each block reaches its base and the word after it.
        const bool fits = last + 1 - first < korvan::kGroupWords;
        groupBase[g] = fits ? first : korvan::kNoGroupBase;
        for (size_t i = 8 * g; i < end; ++i)
            offset[i] = fits ? static_cast<uint8_t>(base[i] - first) : 0;
    }
}

// The wide kernels index words with 32-bit gathers.
constexpr uint64_t kMaxWideCount = INT32_MAX / 2;

} // namespace

Undistortion::Undistortion() : strength_(0.0), width_(0), height_(0), table_(nullptr) {}

Undistortion::~Undistortion()
{
    std::free(table_);
}

int Undistortion::Setup(unsigned int width, unsigned int height, double strength)
{
    if (width < kMinSide || height < kMinSide)
        return kInvalidState;
    width_ = width;
    height_ = height;
    return SetStrength(strength);
}

int Undistortion::SetStrength(double strength)
{
    if (width_ < kMinSide || height_ < kMinSide)
        return kInvalidState;
    if (strength < 0.0 || strength > static_cast<double>(width_))
        return kInvalidState;

    const uint64_t count = static_cast<uint64_t>(width_) * height_;
    if (count > SIZE_MAX / (4 * sizeof(double) + 2 * sizeof(uint32_t) + 1) || width_ > INT32_MAX ||
        height_ > INT32_MAX)
        return kNoMemory;
    korvan::MallocPtr<unsigned char> table(static_cast<unsigned char*>(std::malloc(TableBytes(count))));
    if (!table)
        return kNoMemory;

    // Strength 0 makes k infinite and every radius but the centre's not a number: those pixels fall back.
    const double k = static_cast<double>(width_) / strength;
    const double k2 = k * k;
    const korvan::UndistortionColumns columns = Columns(table.get(), count);
    size_t entry = 0;
    for (unsigned int j = 0; j < height_; ++j)
        for (unsigned int i = 0; i < width_; ++i)
            PutEntry(columns, entry++, width_, BuildEntry(i, j, width_, height_, k2));
    FillGroups(count, columns);

    strength_ = strength;
    std::free(table_);
    table_ = table.release();
    return 0;
}

void Undistortion::Transform(unsigned short* dst, const unsigned short* src)
{
    if (!dst || !src)
        return;
    const size_t count = static_cast<size_t>(width_) * height_;
    if (!table_) {
        std::memcpy(dst, src, count * sizeof(unsigned short)); // no table yet: the frame passes unchanged
        return;
    }
    // Only the last line's fallback entries, and the one just above the last pixel, reach past the end of
    // the table; every other entry samples its 2 x 2 block as it stands.
    const size_t width = width_;
    const size_t unclamped = count - width - 1;
    size_t i = 0;
    if (count <= kMaxWideCount) {
        const size_t wide = unclamped / 8 * 8;
        switch (korvan::WidestInstructionSet()) {
        case korvan::InstructionSet::Avx512:
            korvan::UndistortAvx512(Columns(table_, count), wide, width, src, count, dst);
            i = wide;
            break;
        case korvan::InstructionSet::Avx2:
            korvan::UndistortAvx2(Columns(table_, count), wide, width, src, count, dst);
            i = wide;
            break;
        case korvan::InstructionSet::Neon:
            korvan::UndistortNeon(Columns(table_, count), wide, width, src, count, dst);
            i = wide;
            break;
        case korvan::InstructionSet::Portable:
            break;
        }
    }
    const korvan::UndistortionColumns c = Columns(table_, count);
    for (; i < unclamped; ++i) {
        const size_t base = c.base[i];
        const double v =
            c.w0[i] * src[base] + c.w1[i] * src[base + 1] + c.w2[i] * src[base + width] + c.w3[i] * src[base + width + 1];
        dst[i] = static_cast<unsigned short>(static_cast<uint32_t>(v));
    }
    for (i = unclamped; i < count; ++i) {
        const size_t base = c.base[i];
        // Neighbours past the end of the table fall back to the block's first pixel.
        const size_t right = base + 1 < count ? base + 1 : base;
        const size_t below = base + width < count ? base + width : base;
        const size_t diagonal = base + width + 1 < count ? base + width + 1 : base;
        const double v = c.w0[i] * src[base] + c.w1[i] * src[right] + c.w2[i] * src[below] + c.w3[i] * src[diagonal];
        dst[i] = static_cast<unsigned short>(static_cast<uint32_t>(v));
    }
}
