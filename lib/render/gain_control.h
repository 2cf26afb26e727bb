// Gain control: mapping temperature words to levels 0..1023 by manual range, linear or histogram method.
#ifndef KORVAN_RENDER_GAIN_CONTROL_H
#define KORVAN_RENDER_GAIN_CONTROL_H

#include "core/cpu_features.h"
#include "core/device.h"
#include "render/gain_statistics.h"
#include "render/gain_wide.h"

#include <cstdint>
#include <optional>

namespace korvan {

// Setting units (hundredths of a kelvin) per table unit: 1 at resolution 100, 10 at resolution 10.
int32_t SettingUnitsPerWord(int32_t tempResolution);

// The limits of the automatic methods in table units: aLo from agcRangeLow, aHi from agcRangeHigh, both
// within 0..65535.
struct AutoGainLimits {
    uint32_t low;
    uint32_t high;
};
AutoGainLimits GetAutoGainLimits(const _KrDev* handle);

// The scene's lowest and highest considered word, clamped into the limits: lo = max(aLo, min), hi =
// min(aHi, max). With no considered pixel lo stays 65535 and hi 0.
SceneRange FrameStatistics(const _KrDev* handle, const uint16_t* table, AutoGainLimits limits);

// Maps words through a table of entries over [lo, lo + entries): words below lo take entry 0 and words at or
// above hi the last entry, which is how every gain formula treats the ends of its range. A frame then costs
// one table read per pixel instead of the formula's divisions.
class WordLookup {
public:
    static constexpr uint32_t kCapacity = 8192;

    // The entries to fill, or null when more than kCapacity are asked for.
    uint16_t* Prepare(uint32_t lo, uint32_t hi, uint32_t entries)
    {
        if (entries == 0 || entries > kCapacity)
            return nullptr;
        lo_ = lo;
        hi_ = hi;
        last_ = entries - 1;
        return entries_;
    }

    uint32_t operator()(uint32_t w) const
    {
        const uint32_t upper = w >= hi_ ? last_ : w - lo_;
        return entries_[w < lo_ ? 0 : upper];
    }

    // out[i] = (*this)(words[i]) for i below count, with the widest kernel the processor has.
    void Apply(const uint16_t* words, uint16_t* out, uint32_t count) const;
    // The same with the kernel of `set` (Portable: the plain loop).
    void ApplyWith(InstructionSet set, const uint16_t* words, uint16_t* out, uint32_t count) const;

    // The entry a word takes: entries() [Index(w)].
    uint32_t Index(uint32_t w) const
    {
        const uint32_t upper = w >= hi_ ? last_ : w - lo_;
        return w < lo_ ? 0 : upper;
    }
    uint32_t size() const { return last_ + 1; }
    LookupBounds bounds() const { return {lo_, hi_, last_}; }
    const uint16_t* entries() const { return entries_; }

private:
    uint32_t lo_ = 0;
    uint32_t hi_ = 0;
    uint32_t last_ = 0;
    uint16_t entries_[kCapacity + 1]; // one more than used: the vector kernels read each entry as 32 bits
};

// What preparing an automatic method left to do: map the table through the lookup (Lookup), nothing because
// the levels are written already (Written: ranges wider than a lookup), or nothing because the histogram
// counted no pixel and the previous levels stand (Unchanged).
enum class LevelMapping { Lookup, Written, Unchanged };

// The methods in two halves, so the output stage can map and draw each pixel in one pass.
LevelMapping PrepareLinear(const _KrDev* handle, const uint16_t* table, WordLookup* lookup, uint16_t* levels);
LevelMapping PrepareHistogram(const _KrDev* handle, const uint16_t* table, WordLookup* lookup, uint16_t* levels);

// A frame's own level table and the grid it lies on, as the histogram method builds them from the
// considered pixels; none when the histogram counted no pixel.
struct FrameHistogram {
    HistogramGrid grid;
    KrLevelEntry table[kHistogramBins];
};
std::optional<FrameHistogram> FrameLevelTable(const _KrDev* handle, const uint16_t* table);

// Linear automatic gain into levels (pixelCount words).
void MapLinear(const _KrDev* handle, const uint16_t* table, uint16_t* levels);

// Histogram automatic gain into levels. Returns false, leaving levels as they were, when no pixel was counted.
bool MapHistogram(const _KrDev* handle, const uint16_t* table, uint16_t* levels);

// Manual gain: the word's place in the decode range scaled to 0 .. scale - 1 (scale 255 for grey, 1024 for a
// colour index). A range of no or negative width in table units maps words below its low end to 0 and the
// rest to the top of the scale (grey 255, index 1023) instead of dividing by it.
class ManualGain {
public:
    ManualGain(const _KrDev* handle, uint32_t scale);

    // Fills the lookup with the mapping and returns true, unless the range lies below word 0 or is wider
    // than the lookup; then Map() serves word by word.
    bool FillLookup(WordLookup* lookup) const;
    uint32_t Map(uint32_t w) const;

private:
    int64_t low_;  // L
    int64_t span_; // S
    uint32_t scale_;
    uint32_t top_;
};

} // namespace korvan

#endif // KORVAN_RENDER_GAIN_CONTROL_H
