// What korvansrc's properties ask of the library, and how they reach a handle.
#include "source_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace korvan::gst {
namespace {

// The decode range is set in hundredths of a kelvin whatever the model's table resolution.
constexpr double kRangeWordsPerKelvin = 100.0;

} // namespace

// Parsing stops where strtod stops, spaces after the number are skipped, and whatever follows must
// be a unit the library accepts. With no suffix the value is Celsius, so "30" becomes 303.15 K.
bool ParseTemperature(const char* text, double* kelvin)
{
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Refuses text with no leading number, values strtod reports as out of range, and infinities
    // or NaN.
    if (end == text || errno == ERANGE || !std::isfinite(value))
        return false;
    while (*end == ' ')
        ++end;
    unsigned unit = KR_UNIT_CELSIUS;
    if (*end != '\0' && KrLib_ParseUnit(end, &unit) != KR_STATUS_OK)
        return false;
    const double k = KrLib_UnitToKelvin(value, unit);
    // The negated comparison also refuses a NaN result, not only temperatures below absolute zero.
    if (!(k >= 0.0))
        return false;
    *kelvin = k;
    return true;
}

// Picks the palette's base mode, 24- or 32-bit colour for Iron and Rainbow, then adds the gain
// method's value to it. Grey ignores the format.
unsigned ImageMode(Palette palette, Gain gain, ImageFormat format)
{
    const bool wide = format == ImageFormat::Bgrx;
    unsigned base = KR_OUTPUT_GREY8;
    if (palette == Palette::Iron)
        base = wide ? KR_OUTPUT_IRON_RGB32 : KR_OUTPUT_IRON_RGB24;
    else if (palette == Palette::Rainbow)
        base = wide ? KR_OUTPUT_RAINBOW_RGB32 : KR_OUTPUT_RAINBOW_RGB24;
    const unsigned method = gain == Gain::Histogram ? KR_GAIN_HISTOGRAM
                            : gain == Gain::Linear  ? KR_GAIN_LINEAR
                                                    : KR_GAIN_MANUAL;
    return base + method;
}

unsigned BytesPerPixel(ImageFormat format)
{
    return format == ImageFormat::Bgrx ? 4 : 3;
}

// Settings are sent in order and a refusal returns at once, so values sent before it stay applied
// on the handle.
bool ApplyDecodeSettings(_KrDev* handle, const SourceSettings& settings, std::string& error)
{
    if (KrLib_SetEmissivity(handle, settings.emissivity) != KR_STATUS_OK) {
        error = "emissivity out of range (0.01 to 1)";
        return false;
    }
    double reflected = 0.0;
    if (!ParseTemperature(settings.reflected.c_str(), &reflected) ||
        KrLib_SetReflectedTemp(handle, reflected) != KR_STATUS_OK) {
        error = "reflected-temperature \"" + settings.reflected + "\" is not a temperature the library takes";
        return false;
    }
    // The switches are sent only when set, which leaves the model's defaults in place otherwise.
    if (settings.noiseFilterSet)
        KrLib_SetNoiseFilter(handle, settings.noiseFilter ? 1 : 0);
    if (settings.undistortionSet)
        KrLib_SetUndistortion(handle, settings.undistortion ? 1 : 0);
    // Setting only one bound still enters this branch, and it then fails because both must parse.
    if (!settings.low.empty() || !settings.high.empty()) {
        double low = 0.0;
        double high = 0.0;
        if (!ParseTemperature(settings.low.c_str(), &low) || !ParseTemperature(settings.high.c_str(), &high) ||
            !(low < high)) {
            error = "low and high must both be temperatures, low below high (e.g. low=20C high=40C)";
            return false;
        }
        const double top = static_cast<double>(INT32_MAX);
        // Kelvin become hundredths and are capped at INT32_MAX: low=20C is 293.15 K, sent as
        // 29315.
        KrLib_SetDecodeRange(handle, static_cast<int>(std::min(top, std::lround(low * kRangeWordsPerKelvin) * 1.0)),
                             static_cast<int>(std::min(top, std::lround(high * kRangeWordsPerKelvin) * 1.0)));
    }
    return true;
}

void ToCentikelvin(uint16_t* table, size_t count, int resolution)
{
    // Tables at hundredths or coarser are left unchanged, and so are tables with a non-positive
    // resolution.
    if (resolution <= 0 || resolution >= 100)
        return;
    const unsigned factor = 100u / static_cast<unsigned>(resolution);
    for (size_t i = 0; i < count; ++i)
        table[i] = static_cast<uint16_t>(std::min(65535u, table[i] * factor));
}

} // namespace korvan::gst
