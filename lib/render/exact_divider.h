// Unsigned division by a divisor fixed for a whole frame, as one multiply and a shift.
#ifndef KORVAN_RENDER_EXACT_DIVIDER_H
#define KORVAN_RENDER_EXACT_DIVIDER_H

#include <cstdint>

namespace korvan {

// Exact for every numerator below 2^31 (the divisor from 1 to 2^31 - 1). Per-pixel loops use it
// because a hardware divide costs tens of cycles and does not vectorise.
class ExactDivider {
public:
    explicit ExactDivider(uint32_t divisor)
    {
        unsigned bits = 0; // ceil(log2(divisor))
        while ((uint64_t{1} << bits) < divisor)
            ++bits;
        shift_ = 31 + bits;
        multiplier_ = (((uint64_t{1} << shift_) - 1) / divisor) + 1;
    }
    uint32_t operator()(uint32_t numerator) const
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(numerator) * multiplier_) >> shift_);
    }

private:
    uint64_t multiplier_; // below 2^32, so numerator x multiplier fits 63 bits
    unsigned shift_;
};

} // namespace korvan

#endif // KORVAN_RENDER_EXACT_DIVIDER_H
