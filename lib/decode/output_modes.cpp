// Relations between output modes: the manual, histogram and linear variants of an image mode.
#include "core/internal.h"

namespace {

constexpr unsigned int kNoSuchMode = 0xFFFFFFFF;

// Image modes run from 10 to 82; the units digit is the gain method (0 manual, 1 histogram,
// 2 linear). Any other number has no variants.
unsigned int Variant(int mode, unsigned int gain)
{
    if (mode < 10 || mode > 82 || mode % 10 > 2)
        return kNoSuchMode;
    return static_cast<unsigned int>(mode - mode % 10) + gain;
}

} // namespace

extern "C" {

unsigned int KrLib_GetManualGainType(int mode)
{
    return Variant(mode, 0);
}

unsigned int KrLib_GetNonLinearAutoGainType(int mode)
{
    return Variant(mode, 1);
}

unsigned int KrLib_GetAutoGainType(int mode)
{
    return Variant(mode, 1);
}

unsigned int KrLib_GetLinearAutoGainType(int mode)
{
    return Variant(mode, 2);
}

} // extern "C"
