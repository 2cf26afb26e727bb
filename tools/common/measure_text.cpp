// Command-line text of measurements: regions, temperature units and values.
#include "measure_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace korvan::tools {
namespace {

// Rectangle, ellipse, line and any other kind share the two-corner form used in error text.
const char* RegionForm(unsigned int kind)
{
    switch (kind) {
    case KR_REGION_POINT:
        return "X,Y";
    case KR_REGION_POLYGON:
        return "X,Y,X,Y,... (3 to 64 vertices)";
    default:
        return "X1,Y1,X2,Y2";
    }
}

// Whole decimal integers separated by single commas; false on anything else.
bool ReadIntegers(const std::string& text, std::vector<int>* values)
{
    // Each field is an optional '-' followed only by digits. "-3,4" gives {-3, 4}. An empty text,
    // "1,,2", "1,2,", "+5" and " 5" are all rejected.
    size_t pos = 0;
    while (true) {
        const size_t end = text.find(',', pos);
        const std::string field = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (field.empty() || !(std::isdigit(static_cast<unsigned char>(field.back()))))
            return false;
        const size_t start = field[0] == '-' ? 1 : 0;
        if (field.size() == start || field.find_first_not_of("0123456789", start) != std::string::npos)
            return false;
        errno = 0;
        const long long value = std::strtoll(field.c_str(), nullptr, 10);
        // strtoll sets ERANGE on values beyond long long, and the int test then rejects
        // 3000000000. Earlier fields may already be in `values`, but the caller discards them on
        // false.
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
            return false;
        values->push_back(static_cast<int>(value));
        if (end == std::string::npos)
            return true;
        pos = end + 1;
    }
}

} // namespace

// *region is written only after the kind, the integers and the count by kind have all passed, so
// any failure leaves it unchanged.
bool ParseRegionText(unsigned int kind, const std::string& text, KrRegion* region, std::string* error)
{
    if (kind > KR_REGION_LINE) {
        *error = "unknown region kind";
        return false;
    }
    std::vector<int> values;
    const std::string form = RegionForm(kind);
    if (!ReadIntegers(text, &values)) {
        *error = "'" + text + "' is not of the form " + form;
        return false;
    }
    const size_t vertices = values.size() / 2;
    // An odd count fails. "10,20,30,40" is 4 numbers and 2 vertices, which fits a rectangle but
    // not a point or a polygon. "0,0,10,0,5,8" is a 3-vertex polygon.
    const bool fits = values.size() % 2 == 0 &&
                      (kind == KR_REGION_POINT     ? vertices == 1
                       : kind == KR_REGION_POLYGON ? vertices >= 3 && vertices <= KR_REGION_MAX_VERTICES
                                                   : vertices == 2);
    if (!fits) {
        *error = "'" + text + "' has " + std::to_string(values.size()) + " numbers; expected " + form;
        return false;
    }
    // Zero-initialised, so vertex slots past `count` hold 0.
    KrRegion parsed{};
    parsed.kind = kind;
    parsed.count = static_cast<unsigned int>(vertices);
    for (size_t i = 0; i < vertices; ++i) {
        parsed.x[i] = values[2 * i];
        parsed.y[i] = values[2 * i + 1];
    }
    *region = parsed;
    return true;
}

// The library decides which spellings it accepts; this function only words the error.
bool ParseUnitText(const std::string& text, unsigned int* unit, std::string* error)
{
    if (KrLib_ParseUnit(text.c_str(), unit) == KR_STATUS_OK)
        return true;
    *error = "unknown unit '" + text + "' (K, C or F)";
    return false;
}

// Leading whitespace is refused here because strtod would skip it. *end rejects trailing text such
// as "12.5C", ERANGE rejects out-of-range values, and isfinite rejects "inf" and "nan", which
// strtod accepts.
bool ParseNumberText(const std::string& text, double* value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || *end != '\0' || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool ParseTemperatureText(const std::string& text, unsigned int unit, double* kelvin, std::string* error)
{
    double value = 0;
    if (!ParseNumberText(text, &value)) {
        *error = "'" + text + "' is not a number";
        return false;
    }
    const double converted = KrLib_UnitToKelvin(value, unit);
    // The test is written negated, so a NaN conversion fails too. Absolute zero itself fails,
    // because the test is strictly greater.
    if (!(converted > 0.0)) {
        *error = "'" + text + "' is not above absolute zero";
        return false;
    }
    *kelvin = converted;
    return true;
}

} // namespace korvan::tools
