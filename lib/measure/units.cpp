// Temperature units: kelvin, degrees Celsius, degrees Fahrenheit.
#include "core/internal.h"

#include <cctype>
#include <cmath>

namespace {

// The kelvin value of zero degrees Celsius, shared by both directions so that Celsius and
// Fahrenheit add and subtract the same constant.
constexpr double kCelsiusZero = 273.15;

} // namespace

extern "C" {

// An unknown unit converts to NaN, so a mistake shows in the number rather than passing for kelvin.
double KrLib_KelvinToUnit(double kelvin, unsigned int unit)
{
    switch (unit) {
    case KR_UNIT_KELVIN:
        return kelvin;
    case KR_UNIT_CELSIUS:
        return kelvin - kCelsiusZero;
    case KR_UNIT_FAHRENHEIT:
        // Goes through Celsius first: 300 K gives 26.85 C, then 26.85 × 9 / 5 + 32 = 80.33 F.
        return (kelvin - kCelsiusZero) * 9.0 / 5.0 + 32.0;
    default:
        return std::nan("");
    }
}

double KrLib_UnitToKelvin(double value, unsigned int unit)
{
    switch (unit) {
    case KR_UNIT_KELVIN:
        return value;
    case KR_UNIT_CELSIUS:
        return value + kCelsiusZero;
    case KR_UNIT_FAHRENHEIT:
        // The inverse of the Fahrenheit case above: 80.33 F gives 48.33 × 5 / 9 = 26.85 C, then
        // 300 K, up to the last bits of a double.
        return (value - 32.0) * 5.0 / 9.0 + kCelsiusZero;
    default:
        return std::nan("");
    }
}

const char* KrLib_GetUnitSymbol(unsigned int unit)
{
    switch (unit) {
    case KR_UNIT_KELVIN:
        return "K";
    case KR_UNIT_CELSIUS:
        return "C";
    case KR_UNIT_FAHRENHEIT:
        return "F";
    default:
        // An unknown unit has no symbol, so callers must check for null before printing.
        return nullptr;
    }
}

unsigned int KrLib_ParseUnit(const char* text, unsigned int* unit)
{
    if (!text || !unit)
        return KR_STATUS_NULL_POINTER;
    // Exactly one character: an empty string or longer text such as "KC" is rejected before the
    // switch.
    if (text[0] == '\0' || text[1] != '\0')
        return KR_STATUS_INVALID_VALUE;
    // Cast to unsigned char first, because toupper on a negative char is undefined; the match
    // ignores case, so "c" parses as Celsius.
    switch (std::toupper(static_cast<unsigned char>(text[0]))) {
    case 'K':
        *unit = KR_UNIT_KELVIN;
        return KR_STATUS_OK;
    case 'C':
        *unit = KR_UNIT_CELSIUS;
        return KR_STATUS_OK;
    case 'F':
        *unit = KR_UNIT_FAHRENHEIT;
        return KR_STATUS_OK;
    default:
        // On any failure *unit keeps whatever it held before.
        return KR_STATUS_INVALID_VALUE;
    }
}

} // extern "C"
