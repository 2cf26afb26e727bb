// Relations between output modes: the manual, histogram and linear variants of an image mode.
#include "core/output_mode.h"

namespace {

constexpr unsigned int kNoSuchMode = 0xFFFFFFFF;

// Only image modes have variants.
unsigned int Variant(int mode, unsigned int gain)
{
    korvan::ImageMode image{};
    if (!korvan::ParseImageMode(mode, &image))
        return kNoSuchMode;
    return image.family + gain;
}

} // namespace

extern "C" {

unsigned int KrLib_GetManualGainType(int mode)
{
    return Variant(mode, KR_GAIN_MANUAL);
}

unsigned int KrLib_GetNonLinearAutoGainType(int mode)
{
    return Variant(mode, KR_GAIN_HISTOGRAM);
}

unsigned int KrLib_GetAutoGainType(int mode)
{
    return Variant(mode, KR_GAIN_HISTOGRAM);
}

unsigned int KrLib_GetLinearAutoGainType(int mode)
{
    return Variant(mode, KR_GAIN_LINEAR);
}

} // extern "C"
