// KORVANDump's measurement options: region kinds beyond rectangles, the statistics columns, the
// temperature unit and the radiometric parameters.
#ifndef KORVAN_TOOLS_DUMP_MEASURE_OPTIONS_H
#define KORVAN_TOOLS_DUMP_MEASURE_OPTIONS_H

#include "korvan.h"

#include <string>
#include <vector>

namespace korvan::dump {

constexpr int kMaxRegions = 4;
constexpr size_t kMaxStatColumns = 8;

// A region as measured, with the option that gave it for error lines.
struct Shape {
    KrRegion region;
    std::string option;
};

enum class Stat { Min, Max, Mean, Std, Median, Percentile };

struct StatColumn {
    Stat stat;
    double percentile; // Percentile only
    std::string name;  // the column's name without the region number
};

struct MeasureOptions {
    std::vector<Shape> shapes; // every region of the command line in its order, rectangles included
    std::vector<StatColumn> stats;
    bool statsGiven = false;
    unsigned int unit = KR_UNIT_KELVIN;
    bool unitGiven = false;
    // Radiometric parameters as given; temperatures in `unit` until FinishMeasureOptions.
    bool emissivityGiven = false, reflectedGiven = false, transmissionGiven = false, calibrationGiven = false;
    double emissivity = 1, reflected = 0, transmission = 1, atmosphere = 0, gain = 1, offset = 0;

    // Region columns come from the library's statistics (any column, unit and region kind) rather than
    // from the rectangle scan that the plain options have always printed.
    bool MeasuredByLibrary() const;
};

// The result of an option that is not a measurement option.
constexpr int kNotMeasureOption = -2;

// Parses one argument if it is a measurement option: -1 to go on, the exit status after an error
// line, or kNotMeasureOption.
int ParseMeasureOption(const char* arg, MeasureOptions& options);

// Adds a rectangle of --region (checked already) to the regions in command-line order.
void AddRectangle(MeasureOptions& options, int x1, int y1, int x2, int y2, const char* option);

// After the last argument: turns temperatures into kelvin and checks the radiometric parameters
// against the library's ranges. -1 to go on, or 1 after an error line.
int FinishMeasureOptions(MeasureOptions& options);

// Before frames flow: makes the default region, checks every region against the frame and applies
// the radiometric parameters to the handle. -1 to go on, or 1 after an error line.
int ApplyMeasureOptions(_KrDev* handle, MeasureOptions& options, unsigned width, unsigned height);

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_MEASURE_OPTIONS_H
