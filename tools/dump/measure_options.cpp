// KORVANDump's measurement options.
#include "measure_options.h"

#include "measure_text.h"
#include "option_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvan::dump {
namespace {

using korvan::tools::MatchesOption;

// Prints the message as one "***ERROR:" line on standard error and returns 1, the exit status that
// every parser here hands back up; -1 means go on.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "***ERROR:%s\n", message.c_str());
    return 1;
}

// For example, InvalidValue("--unit=", "K, C or F") prints "Invalid value after '--unit=' (K, C or
// F)."; without a range the parenthesised part is left out.
int InvalidValue(const char* option, const char* range = nullptr)
{
    return Fail(std::string("Invalid value after '") + option + "'" + (range ? std::string(" (") + range + ")" : "") +
                ".");
}

// "A,B" as two numbers.
bool ParsePair(const std::string& text, double* first, double* second)
{
    // Splits at the first comma only, so "0.9,293" gives 0.9 and 293, and text without a comma
    // fails before any number is parsed.
    const size_t comma = text.find(',');
    return comma != std::string::npos && tools::ParseNumberText(text.substr(0, comma), first) &&
           tools::ParseNumberText(text.substr(comma + 1), second);
}

// The region text begins right after the option's prefix, while the whole argument is kept in
// `option` so that later error lines can quote it.
int AddShape(unsigned int kind, const char* option, const char* arg, MeasureOptions& options)
{
    // Counts every shape already held, rectangles from AddRectangle included, so at most
    // kMaxRegions (4) shapes come through here.
    if (options.shapes.size() >= static_cast<size_t>(kMaxRegions))
        return Fail("Too many regions.");
    Shape shape{};
    std::string error;
    if (!tools::ParseRegionText(kind, arg + std::strlen(option), &shape.region, &error))
        return Fail(std::string("Invalid region after '") + option + "': " + error);
    shape.option = arg;
    options.shapes.push_back(shape);
    return -1;
}

// The fixed names are tried first; otherwise "pN" with N from 0 to 100 becomes a percentile
// column, so "p95" gives percentile 95 named "TP95_", while "p" alone or "p101" is refused.
bool ParseStat(const std::string& name, StatColumn* column)
{
    static constexpr struct {
        const char* text;
        Stat stat;
        const char* column;
    } kNames[] = {{"min", Stat::Min, "TMIN"},  {"max", Stat::Max, "TMAX"},       {"mean", Stat::Mean, "TAVE"},
                  {"std", Stat::Std, "TSTD"}, {"median", Stat::Median, "TMED"}};
    for (const auto& known : kNames) {
        if (name == known.text) {
            *column = {known.stat, 0, known.column};
            return true;
        }
    }
    double percentile = 0;
    if (name.size() < 2 || name[0] != 'p' || !tools::ParseNumberText(name.substr(1), &percentile) ||
        percentile < 0 || percentile > 100)
        return false;
    *column = {Stat::Percentile, percentile, "TP" + name.substr(1) + "_"}; // "TP95_1": percentile 95 of region 1
    return true;
}

// Splits at every comma, so an empty name (as in "min,") is reported as an unknown statistic. The
// list replaces any earlier one, so the last --stats= given wins.
int ParseStats(const std::string& text, MeasureOptions& options)
{
    std::vector<StatColumn> stats;
    size_t pos = 0;
    while (true) {
        const size_t end = text.find(',', pos);
        const std::string name = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        StatColumn column{};
        if (!ParseStat(name, &column))
            return Fail("Unknown statistic '" + name + "' after '--stats=' (min, max, mean, std, median, p0 to p100).");
        stats.push_back(column);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    // Checked only after every name parsed, so an unknown name is reported before a count above
    // kMaxStatColumns.
    if (stats.size() > kMaxStatColumns)
        return Fail("Too many statistics after '--stats=' (at most 8).");
    options.stats = stats;
    options.statsGiven = true;
    return -1;
}

// Applies the radiometric parameters given to a handle; the name of the first option refused, or null.
const char* ApplyRadiometry(_KrDev* handle, const MeasureOptions& o)
{
    if (o.emissivityGiven && KrLib_SetEmissivity(handle, o.emissivity) != KR_STATUS_OK)
        return "--emissivity=";
    if (o.reflectedGiven && KrLib_SetReflectedTemp(handle, o.reflected) != KR_STATUS_OK)
        return "--reflected-temp=";
    if (o.transmissionGiven && KrLib_SetTransmission(handle, o.transmission, o.atmosphere) != KR_STATUS_OK)
        return "--transmission=";
    if (o.calibrationGiven && KrLib_SetCalibration(handle, o.gain, o.offset) != KR_STATUS_OK)
        return "--calibration=";
    return nullptr;
}

// Any other option, which from ApplyRadiometry can only be --reflected-temp=, gets the temperature
// range.
const char* RangeOf(const std::string& option)
{
    if (option == "--emissivity=")
        return "0.01 to 1";
    if (option == "--transmission=")
        return "TAU 0.01 to 1, TEMP above absolute zero";
    if (option == "--calibration=")
        return "GAIN above 0";
    return "above absolute zero";
}

// Checks the region's `count` points; a negative coordinate is rejected before the cast, so it
// cannot wrap to a large unsigned value. In a 160 by 120 frame, x = 160 is already outside.
bool InsideFrame(const KrRegion& region, unsigned width, unsigned height)
{
    for (unsigned i = 0; i < region.count; ++i)
        if (region.x[i] < 0 || region.y[i] < 0 || static_cast<unsigned>(region.x[i]) >= width ||
            static_cast<unsigned>(region.y[i]) >= height)
            return false;
    return true;
}

} // namespace

// True when --stats= or --unit= was given, or when any shape is a point, ellipse or polygon.
bool MeasureOptions::MeasuredByLibrary() const
{
    return statsGiven || unitGiven ||
           std::any_of(shapes.begin(), shapes.end(), [](const Shape& s) { return s.region.kind != KR_REGION_RECTANGLE; });
}

void AddRectangle(MeasureOptions& options, int x1, int y1, int x2, int y2, const char* option)
{
    Shape shape{};
    shape.region.kind = KR_REGION_RECTANGLE;
    shape.region.count = 2;
    shape.region.x[0] = x1;
    shape.region.y[0] = y1;
    shape.region.x[1] = x2;
    shape.region.y[1] = y2;
    shape.option = option;
    options.shapes.push_back(shape);
}

// The shape options are matched before the others, and the remaining options read their value from
// the text after the first '=' (empty without one).
int ParseMeasureOption(const char* arg, MeasureOptions& options)
{
    static constexpr struct {
        const char* option;
        unsigned int kind;
    } kShapes[] = {{"--point=", KR_REGION_POINT}, {"--ellipse=", KR_REGION_ELLIPSE}, {"--polygon=", KR_REGION_POLYGON}};
    for (const auto& shape : kShapes)
        if (MatchesOption(arg, shape.option))
            return AddShape(shape.kind, shape.option, arg, options);

    const std::string text = std::strchr(arg, '=') ? std::strchr(arg, '=') + 1 : "";
    if (MatchesOption(arg, "--stats="))
        return ParseStats(text, options);
    if (MatchesOption(arg, "--unit=")) {
        std::string error;
        if (!tools::ParseUnitText(text, &options.unit, &error))
            return InvalidValue("--unit=", "K, C or F");
        options.unitGiven = true;
        return -1;
    }
    if (MatchesOption(arg, "--emissivity=")) {
        // Only the number's syntax is checked here; the library's range check waits for
        // FinishMeasureOptions.
        options.emissivityGiven = tools::ParseNumberText(text, &options.emissivity);
        return options.emissivityGiven ? -1 : InvalidValue("--emissivity=", RangeOf("--emissivity="));
    }
    if (MatchesOption(arg, "--reflected-temp=")) {
        options.reflectedGiven = tools::ParseNumberText(text, &options.reflected);
        return options.reflectedGiven ? -1 : InvalidValue("--reflected-temp=", "a temperature");
    }
    if (MatchesOption(arg, "--transmission=")) {
        options.transmissionGiven = ParsePair(text, &options.transmission, &options.atmosphere);
        return options.transmissionGiven ? -1 : InvalidValue("--transmission=", "TAU,TEMP");
    }
    if (MatchesOption(arg, "--calibration=")) {
        options.calibrationGiven = ParsePair(text, &options.gain, &options.offset);
        return options.calibrationGiven ? -1 : InvalidValue("--calibration=", "GAIN,OFFSET");
    }
    return kNotMeasureOption;
}

// The conversion waits until every argument is read because --unit= may follow the temperatures it
// applies to.
int FinishMeasureOptions(MeasureOptions& o)
{
    // Temperatures are in the unit of --unit wherever it stands on the command line.
    o.reflected = KrLib_UnitToKelvin(o.reflected, o.unit);
    o.atmosphere = KrLib_UnitToKelvin(o.atmosphere, o.unit);
    // The library's own setters judge the ranges, on a handle made for the purpose.
    _KrDev* scratch = nullptr;
    if (KrLib_CreateWithoutConnect(&scratch) != KR_STATUS_OK)
        return Fail("Out of memory.");
    // The scratch handle is released on every return below, including after a refusal.
    std::unique_ptr<_KrDev, void (*)(_KrDev*)> owned(scratch, KrLib_Release);
    if (const char* refused = ApplyRadiometry(scratch, o))
        return InvalidValue(refused, RangeOf(refused));
    return -1;
}

int ApplyMeasureOptions(_KrDev* handle, MeasureOptions& options, unsigned width, unsigned height)
{
    // For a 160 by 120 frame the default region is the rectangle from (0, 0) to (159, 119), added
    // only when the library measures and no region was given.
    if (options.MeasuredByLibrary() && options.shapes.empty())
        AddRectangle(options, 0, 0, static_cast<int>(width) - 1, static_cast<int>(height) - 1, "the whole frame");
    // An empty list keeps the columns mean, min and max, in that order.
    if (options.stats.empty()) // the columns the rectangles have always had
        options.stats = {{Stat::Mean, 0, "TAVE"}, {Stat::Min, 0, "TMIN"}, {Stat::Max, 0, "TMAX"}};

    // A zero table of the frame's size tells whether a region keeps a pixel (a polygon may not).
    std::vector<unsigned short> zeros(static_cast<size_t>(width) * height);
    for (const Shape& shape : options.shapes) {
        KrRegionStats stats{};
        if (!InsideFrame(shape.region, width, height))
            return Fail("Region outside the frame: " + shape.option);
        // A region that keeps no pixel of the frame makes the library's measurement fail, which is
        // reported with the option that gave the region.
        if (KrLib_MeasureTableRegion(zeros.data(), width, height, 100, &shape.region, nullptr, 0, nullptr, &stats) !=
            KR_STATUS_OK)
            return Fail("Region without a pixel: " + shape.option);
    }
    // Regions are checked before this, so a bad region stops the run before any radiometric
    // parameter reaches the real handle.
    if (const char* refused = ApplyRadiometry(handle, options))
        return InvalidValue(refused, RangeOf(refused));
    return -1;
}

} // namespace korvan::dump
