// Command-line text of measurements, shared by the tools: regions, temperature units and values.
#ifndef KORVAN_TOOLS_MEASURE_TEXT_H
#define KORVAN_TOOLS_MEASURE_TEXT_H

#include "korvan.h"

#include <string>

namespace korvan::tools {

// Parses the vertices of a region of `kind` (KR_REGION_*): a point "X,Y"; a rectangle, ellipse or
// line "X1,Y1,X2,Y2"; a polygon "X,Y,X,Y,..." of 3 to KR_REGION_MAX_VERTICES vertices. Coordinates
// are decimal integers and may be negative. On failure *region is unchanged and *error says why.
bool ParseRegionText(unsigned int kind, const std::string& text, KrRegion* region, std::string* error);

// Parses "K", "C" or "F" (either case) into a KR_UNIT_* value.
bool ParseUnitText(const std::string& text, unsigned int* unit, std::string* error);

// Parses a decimal temperature given in `unit` into kelvin; it must be above absolute zero.
bool ParseTemperatureText(const std::string& text, unsigned int unit, double* kelvin, std::string* error);

// Parses a finite decimal number that is the whole text.
bool ParseNumberText(const std::string& text, double* value);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_MEASURE_TEXT_H
