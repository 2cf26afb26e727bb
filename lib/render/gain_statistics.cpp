// Gain statistics: the considered range of a frame and the level table of a histogram.
#include "render/gain_statistics.h"

#include "core/cpu_features.h"
#include "render/gain_wide.h"

namespace korvan {

namespace {

// The range when the mask keeps every pixel, without reading it.
SceneRange RangeOfEveryPixel(const _KrDev* handle, const uint16_t* table)
{
    uint16_t lo = UINT16_MAX;
    uint16_t hi = 0;
    const InstructionSet set = WidestInstructionSet();
    ForEachStatisticsRow(handle, table, [&](const uint16_t* words, const uint32_t*, uint32_t count) {
        if (set != InstructionSet::Portable) {
            (set == InstructionSet::Neon ? WidenWordRangeNeon : WidenWordRangeAvx2)(words, count, lo, hi);
            return;
        }
        uint16_t rowLo = UINT16_MAX;
        uint16_t rowHi = 0;
        for (uint32_t x = 0; x < count; ++x) {
            rowLo = std::min(rowLo, words[x]);
            rowHi = std::max(rowHi, words[x]);
        }
        lo = std::min(lo, rowLo);
        hi = std::max(hi, rowHi);
    });
    return {lo, hi};
}

} // namespace

SceneRange ConsideredRange(const _KrDev* handle, const uint16_t* table, bool* everyPixel)
{
    // Pixels right of the strip of a frame narrower than it: none, so the range stays empty.
    if (handle->agcRoiMaskFull && handle->refTempRegion < handle->width) {
        if (everyPixel)
            *everyPixel = true;
        return RangeOfEveryPixel(handle, table);
    }
    // Compared as signed 16-bit values (the word with its top bit flipped), which SSE2 has minimum and
    // maximum instructions for. Pixels outside the mask take the neutral value of each, without branches.
    int16_t minBiased = INT16_MAX;
    int16_t maxBiased = INT16_MIN;
    int16_t allKept = -1;
    ForEachStatisticsRow(handle, table, [&](const uint16_t* words, const uint32_t* mask, uint32_t count) {
        int16_t lo = INT16_MAX;
        int16_t hi = INT16_MIN;
        int16_t kept = -1;
        for (uint32_t x = 0; x < count; ++x) {
            const auto biased = static_cast<int16_t>(words[x] ^ 0x8000u);
            const auto keep = static_cast<int16_t>(-static_cast<int16_t>(mask[x] != 0));
            const auto forMin = static_cast<int16_t>((biased & keep) | (~keep & INT16_MAX));
            const auto forMax = static_cast<int16_t>((biased & keep) | (~keep & INT16_MIN));
            lo = forMin < lo ? forMin : lo;
            hi = forMax > hi ? forMax : hi;
            kept = static_cast<int16_t>(kept & keep);
        }
        minBiased = std::min(minBiased, lo);
        maxBiased = std::max(maxBiased, hi);
        allKept = static_cast<int16_t>(allKept & kept);
    });
    if (everyPixel)
        *everyPixel = allKept != 0;
    const auto unbias = [](int16_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v) ^ 0x8000u); };
    return {unbias(minBiased), unbias(maxBiased)};
}

void BuildLevelTable(const uint64_t* bins, uint64_t total, uint32_t levels, KrLevelEntry* table)
{
    uint32_t base = 0;
    for (unsigned b = 0; b < kHistogramBins; ++b) {
        const auto slope = static_cast<uint32_t>(bins[b] * levels / total);
        table[b] = {base, slope};
        base += slope;
    }
}

} // namespace korvan
