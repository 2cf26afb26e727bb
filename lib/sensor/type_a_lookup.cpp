// The type A converter's table words by raw count, kept from frame to frame while the calibration holds.
#include "sensor/type_a_lookup.h"

#include "core/device.h"

#include <algorithm>
#include <bit>

void KrTypeALookupDelete::operator()(korvan::TypeALookup* lookup) const
{
    delete lookup;
}

namespace korvan {

// The same parameters bit for bit (not ==, which holds for 0 and -0): the same words.
bool TypeALookup::Holds(const TypeAModel& model) const
{
    const auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
    return held_ && model.warm == model_.warm && same(model.p0, model_.p0) && same(model.p1, model_.p1) &&
           same(model.p2, model_.p2) && same(model.p3, model_.p3) && same(model.p4, model_.p4) &&
           same(model.p5, model_.p5);
}

void TypeALookup::Fill(uint32_t first, uint32_t last)
{
    TypeAWordsWith(WidestInstructionSet(), model_, first, last, words_ + first);
}

const uint16_t* TypeALookup::WordsFor(const TypeAModel& model, uint16_t low, uint16_t high, uint32_t budget)
{
    if (Holds(model)) {
        const uint32_t newLow = std::min<uint32_t>(low, low_);
        const uint32_t newHigh = std::max<uint32_t>(high, high_);
        if (newHigh - newLow - (high_ - low_) <= budget) {
            if (newLow < low_)
                Fill(newLow, low_ - 1);
            if (newHigh > high_)
                Fill(high_ + 1, newHigh);
            low_ = newLow;
            high_ = newHigh;
            return words_;
        }
    }
    // A new calibration, or a band too far from the one held to join it: the band alone.
    if (uint32_t{high} - low + 1 > budget)
        return nullptr;
    model_ = model;
    held_ = true;
    low_ = low;
    high_ = high;
    Fill(low, high);
    return words_;
}

} // namespace korvan
