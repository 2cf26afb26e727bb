// Output modes of a decode, parsed in one place: raw counts, the temperature table, or an image whose
// tens digit picks the pixel format and colour table and whose units digit the gain method.
#ifndef KORVAN_CORE_OUTPUT_MODE_H
#define KORVAN_CORE_OUTPUT_MODE_H

#include "korvan.h"

namespace korvan {

struct ImageMode {
    unsigned family; // one of the KR_OUTPUT_* image constants: the mode without its gain digit
    unsigned gain;   // KR_GAIN_MANUAL, KR_GAIN_HISTOGRAM or KR_GAIN_LINEAR
};

// Splits an image mode (KR_OUTPUT_GREY8 to KR_OUTPUT_RAINBOW_RGB565 plus a gain); false for any other
// number, the raw-count and table modes included.
constexpr bool ParseImageMode(long long mode, ImageMode* out)
{
    if (mode < KR_OUTPUT_GREY8 || mode > KR_OUTPUT_RAINBOW_RGB565 + KR_GAIN_LINEAR || mode % 10 > KR_GAIN_LINEAR)
        return false;
    *out = {static_cast<unsigned>(mode - mode % 10), static_cast<unsigned>(mode % 10)};
    return true;
}

} // namespace korvan

#endif // KORVAN_CORE_OUTPUT_MODE_H
