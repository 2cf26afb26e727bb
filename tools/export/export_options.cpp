// The KORVANExport command line: what to read, which frames, how to draw them, where to write.
#include "export_options.h"

#include "error_report.h"
#include "measure_text.h"
#include "thread_count.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvan::exporter {
namespace {

// Turns the arguments after the program name into ExportOptions in two passes. ParseOne reads each
// argument in order. It fills ExportOptions directly where a value stands on its own, and keeps in
// RawOptions the texts whose meaning depends on other arguments: the unit, the temperatures, the
// format flags and the outputs. Finish then converts those, now that --unit= is known wherever it
// appeared. It checks that the input, the selection and the outputs fit together, and resolves the
// format from --format= or the output's extension. Each step returns -1 to go on, or an exit
// status once the usage text or an error has been printed.
constexpr const char* kUsage = R"(Usage: KORVANExport [INPUT] [SELECTION] [OPTIONS] OUTPUT

Exports frames of a recording or a camera as radiometric images, pictures, numbers or video.
The format follows OUTPUT's extension, or --format= when given:
  .tif, .tiff   16-bit TIFF, hundredths of a kelvin, ImageJ calibration to degrees Celsius;
                several frames make one multi-page stack (--float: 32-bit float in --unit)
  .png          colour picture (--radiometric: 16-bit PNG, hundredths of a kelvin)
  .csv          the frame's temperatures in --unit, one row per image row
  .mkv          lossless 16-bit video (FFV1, gray16le, hundredths of a kelvin)
  .mp4          colour H.264 video
PNG and CSV of several frames need a printf-style integer conversion in OUTPUT (%d, %05d), replaced
by the frame number. Every export also writes a JSON sidecar, OUTPUT.json, describing what it holds.

INPUT:
  --read-kri=FILE        read a recording
  --dev=DEVICE_PATH      read this camera (default: the first camera)
  --serial=SERIAL        read the camera with this serial (as KORVANConfig --list prints it)
  --count=N              frames to take from a camera (default 1)

SELECTION (recordings; default every frame):
  --frames=A-B | N       frame numbers, from 1, inclusive
  --time=S-E             seconds from the start of the recording, inclusive
  --every=N              every Nth of the selected frames

OPTIONS:
  --format=tiff|tiff-float|png|png16|csv|mkv|mp4
  --float                32-bit float TIFF in --unit
  --radiometric          16-bit centikelvin PNG instead of a colour picture
  --plot=FILE.png        plot of the regions' minimum, mean and maximum over time; OUTPUT may be left out
  --mode=N               image output mode of pictures and MP4 (default 21: iron, histogram gain)
  --magnify              pictures three times larger
  --colour-bar           a colour bar labelled with the frame's range
  --markers              mark the hottest and coldest pixel with their temperatures
  --region=X1,Y1,X2,Y2   a rectangle (corners inclusive); also --point=X,Y, --ellipse=X1,Y1,X2,Y2,
                         --line=X1,Y1,X2,Y2, --polygon=X,Y,X,Y,...; up to 8 regions, outlined in
                         pictures with their statistics, plotted by --plot (default: the whole frame)
  --unit=K|C|F           unit of pictures, CSV, float TIFF, plots and of temperatures given here
                         (default C)
  --isotherm=LOW,HIGH[,RRGGBB]
                         paint the band in pictures and MP4 (up to 4; default colour 00FF00)
  --emissivity=E         0.01 to 1
  --reflected-temp=T     reflected apparent temperature
  --transmission=TAU,T   a window or atmosphere: transmission 0.01 to 1 and its temperature
  --calibration=GAIN,OFFSET
                         T' = GAIN * T + OFFSET, OFFSET in kelvin
  --threads=N            decode a recording's frames, write their PNG and CSV files and code the
                         lossless video on N threads (1 to 64; default: one per online CPU, at
                         most one per 200 frames); the files are the same for every N. A camera's
                         frames, and a model with a reference strip (its averages run from frame
                         to frame), decode on one.
  --quiet                no progress bar
  --help                 this text
)";

// Shared by all five region options: three rectangles and five points already reach the limit.
constexpr unsigned kMaxRegions = 8;
// The largest --count= that ReadUnsigned accepts.
constexpr unsigned kMaxCount = 100000;

using tools::ReportError;
bool ReadNumber(const std::string& text, double& value)
{
    return tools::ParseNumberText(text, &value);
}

// Accepts only decimal digits, with no sign, space or point, so "0012" gives 12 and "+5" fails. At
// most nine digits are allowed, which keeps strtoul far from overflow; a text of ten or more
// digits fails whatever max is.
bool ReadUnsigned(const std::string& text, unsigned max, unsigned& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    // Zero is refused here, so every count, frame number, --every= and --mode= read through this
    // starts at 1.
    if (number == 0 || number > max)
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

// The comma-separated parts of a text.
void SplitCommas(const std::string& text, std::vector<std::string>& parts)
{
    // Always yields at least one part: "" gives one empty part, "a,,b" gives three, and "a," ends
    // with an empty part. Empty parts then fail in ReadNumber.
    parts.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // On the last part comma is npos, so the length is huge and substr takes the rest of the
        // text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

bool ReadPair(const std::string& text, double& a, double& b)
{
    std::vector<std::string> parts;
    SplitCommas(text, parts);
    // Exactly two parts: "1,2,3" and "1" both fail.
    return parts.size() == 2 && ReadNumber(parts[0], a) && ReadNumber(parts[1], b);
}

// "A-B" or "A" (then B = A); numbers not negative, A <= B.
bool ReadRange(const std::string& text, bool integers, FrameRange& range)
{
    // The search starts at index 1, so a leading minus stays with the first number instead of
    // splitting there. "-5" is then refused by ReadUnsigned, or for seconds by the final check
    // against 0.
    const size_t dash = text.find('-', 1);
    const std::string first = text.substr(0, dash);
    // A single number is a range of one: "7" gives 7-7. "3-" leaves an empty last part, which
    // fails.
    const std::string last = dash == std::string::npos ? first : text.substr(dash + 1);
    if (integers) {
        unsigned a = 0;
        unsigned b = 0;
        // Frame numbers must be whole and at least 1: "0-4" and "1.5" fail.
        if (!ReadUnsigned(first, 0xFFFFFFFFu, a) || !ReadUnsigned(last, 0xFFFFFFFFu, b))
            return false;
        range = FrameRange{static_cast<double>(a), static_cast<double>(b)};
    } else if (!ReadNumber(first, range.first) || !ReadNumber(last, range.last)) {
        return false;
    }
    // Seconds may start at 0. A reversed range such as "5-3" is refused.
    return range.first >= 0 && range.first <= range.last;
}

// One table serves both --format= parsing in Finish and FormatName, so each name here is accepted
// and printed in the same form.
struct NamedFormat {
    const char* name;
    Format format;
};
constexpr NamedFormat kFormats[] = {{"tiff", Format::Tiff}, {"tiff-float", Format::TiffFloat}, {"png", Format::Png},
                                   {"png16", Format::Png16}, {"csv", Format::Csv},        {"mkv", Format::Mkv},
                                   {"mp4", Format::Mp4}};

// Only the text is lowered, so the suffix must be given in lowercase. "OUT.PNG" matches ".png".
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

// --float and --radiometric pick the variant of the same extension. For example, "a.png" with
// --radiometric gives Png16, and "a.tiff" with --float gives TiffFloat.
std::optional<Format> FormatOfExtension(const std::string& path, bool floatSamples, bool radiometric)
{
    if (EndsWith(path, ".tif") || EndsWith(path, ".tiff"))
        return floatSamples ? Format::TiffFloat : Format::Tiff;
    if (EndsWith(path, ".png"))
        return radiometric ? Format::Png16 : Format::Png;
    if (EndsWith(path, ".csv"))
        return Format::Csv;
    if (EndsWith(path, ".mkv"))
        return Format::Mkv;
    if (EndsWith(path, ".mp4"))
        return Format::Mp4;
    return std::nullopt;
}

bool IsImageMode(unsigned mode)
{
    // Tens digit 1 to 8 and units digit 0 to 2: 21 and 82 pass; 23, 9 and 90 fail.
    return mode >= 10 && mode <= 82 && mode % 10 <= 2;
}

// What the command line says before the values that depend on the unit are converted.
struct RawOptions {
    // Kept as text until Finish because --unit= may come after the temperatures it governs.
    // "--isotherm=30,40 --unit=K" reads 30 and 40 as kelvin. The format flags likewise wait until
    // the output path is known.
    std::optional<std::string> format;
    bool floatSamples = false;
    bool radiometric = false;
    std::optional<std::string> unit;
    std::vector<std::string> isotherms;
    std::optional<std::string> reflected;
    std::optional<std::string> transmission;
    // Every argument that is not an option, including "-" and an empty argument. All are kept so
    // that Finish can name two of them when there are too many.
    std::vector<std::string> outputs;
};

struct RegionOption {
    const char* prefix;
    unsigned kind;
};
constexpr RegionOption kRegionOptions[] = {{"--region=", KR_REGION_RECTANGLE},
                                           {"--point=", KR_REGION_POINT},
                                           {"--ellipse=", KR_REGION_ELLIPSE},
                                           {"--line=", KR_REGION_LINE},
                                           {"--polygon=", KR_REGION_POLYGON}};

// Handles one argument; -1 to go on, else the exit status.
int ParseOne(const std::string& arg, ExportOptions& options, RawOptions& raw)
{
    // Gives the text after the prefix, or nullopt when arg does not start with it. "--dev=" gives
    // an empty string rather than nullopt, so it reaches the empty-path checks below.
    auto value = [&arg](const char* prefix) -> std::optional<std::string> {
        const size_t n = std::strlen(prefix);
        if (arg.compare(0, n, prefix) != 0)
            return std::nullopt;
        return arg.substr(n);
    };
    // Returns at once, so the arguments after --help are not read.
    if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The region prefixes are tried before the chain below. The limit is checked before the text
    // is parsed.
    for (const RegionOption& option : kRegionOptions) {
        if (auto text = value(option.prefix)) {
            if (options.regions.size() >= kMaxRegions)
                return ReportError("Too many regions (at most %u).", kMaxRegions);
            KrRegion region{};
            std::string error;
            if (!tools::ParseRegionText(option.kind, *text, &region, &error))
                return ReportError("Invalid value of %s: %s", arg.c_str(), error.c_str());
            options.regions.push_back(region);
            return -1;
        }
    }
    // The first matching prefix wins. A repeated option such as --read-kri= or --frames= replaces
    // the earlier value.
    if (auto v = value("--read-kri=")) {
        if (v->empty())
            return ReportError("Path is not specified after '--read-kri='.");
        options.recordingPath = *v;
    } else if (auto v = value("--dev=")) {
        if (v->empty())
            return ReportError("Path is not specified after '--dev='.");
        options.camera.byDevicePath = true;
        options.camera.devicePath = *v;
    } else if (auto v = value("--serial=")) {
        if (!tools::SetSerialChoice(v->c_str(), options.camera))
            return 1;
    } else if (auto v = value("--count=")) {
        if (!ReadUnsigned(*v, kMaxCount, options.count))
            return ReportError("Invalid value of --count= (1 to %u): %s", kMaxCount, v->c_str());
    } else if (auto v = value("--frames=")) {
        FrameRange range;
        if (!ReadRange(*v, true, range))
            return ReportError("Invalid value of --frames= (A-B or N, from 1): %s", v->c_str());
        options.frames = range;
    } else if (auto v = value("--time=")) {
        FrameRange range;
        if (!ReadRange(*v, false, range))
            return ReportError("Invalid value of --time= (S-E seconds): %s", v->c_str());
        options.seconds = range;
    } else if (auto v = value("--every=")) {
        if (!ReadUnsigned(*v, 0xFFFFFFFFu, options.every))
            return ReportError("Invalid value of --every= (1 or more): %s", v->c_str());
    } else if (auto v = value("--threads=")) {
        // options.threads already holds the default set by ParseExportOptions, and only a valid
        // value replaces it.
        if (!tools::ParseThreadCount(*v, options.threads))
            return ReportError("Invalid value of --threads= (1 to %u): %s", tools::kMaxThreads, v->c_str());
        options.threadsAsked = true;
    } else if (auto v = value("--format=")) {
        // Stored unchecked; Finish matches it against kFormats once the output is known.
        raw.format = *v;
    } else if (arg == "--float") {
        raw.floatSamples = true;
    } else if (arg == "--radiometric") {
        raw.radiometric = true;
    } else if (auto v = value("--plot=")) {
        // The extension check ignores case, so "plot.PNG" passes.
        if (!EndsWith(*v, ".png"))
            return ReportError("The plot must be a .png file: %s", v->c_str());
        options.plotPath = *v;
    } else if (auto v = value("--mode=")) {
        unsigned mode = 0;
        // ReadUnsigned caps the value at 82, and IsImageMode rejects units digits above 2, such as
        // 25.
        if (!ReadUnsigned(*v, 82, mode) || !IsImageMode(mode))
            return ReportError("Invalid value of --mode= (an image output mode, 10 to 82): %s", v->c_str());
        options.mode = mode;
    } else if (arg == "--magnify") {
        options.magnify = true;
    } else if (arg == "--colour-bar" || arg == "--color-bar") {
        options.colourBar = true;
    } else if (arg == "--markers") {
        options.markers = true;
    } else if (auto v = value("--unit=")) {
        raw.unit = *v;
    } else if (auto v = value("--isotherm=")) {
        // Only the count is checked here. LOW, HIGH and the colour are read in Finish, in the
        // final unit.
        if (raw.isotherms.size() >= KR_MAX_ISOTHERMS)
            return ReportError("Too many isotherms (at most %d).", KR_MAX_ISOTHERMS);
        raw.isotherms.push_back(*v);
    } else if (auto v = value("--emissivity=")) {
        double e = 0;
        // Both ends are inclusive: 0.01 and 1 are accepted, 0.009 is not.
        if (!ReadNumber(*v, e) || e < 0.01 || e > 1.0)
            return ReportError("Invalid value of --emissivity= (0.01 to 1): %s", v->c_str());
        options.emissivity = e;
    } else if (auto v = value("--reflected-temp=")) {
        raw.reflected = *v;
    } else if (auto v = value("--transmission=")) {
        raw.transmission = *v;
    } else if (auto v = value("--calibration=")) {
        double gain = 0;
        double offset = 0;
        // The gain must be above 0; the offset may take either sign, as in "1.02,-0.5".
        if (!ReadPair(*v, gain, offset) || gain <= 0)
            return ReportError("Invalid value of --calibration= (GAIN,OFFSET with GAIN above 0): %s", v->c_str());
        options.calibrationGain = gain;
        options.calibrationOffsetKelvin = offset;
    } else if (arg == "--quiet") {
        options.quiet = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
        return ReportError("Unknown option. : %s", arg.c_str());
    } else {
        raw.outputs.push_back(arg);
    }
    return -1;
}

// A temperature of the command line, in the chosen unit, as kelvin above absolute zero.
bool ReadTemperature(const std::string& text, unsigned unit, double& kelvin)
{
    std::string error;
    // The parser's message is dropped; each caller reports its own error naming the option.
    return tools::ParseTemperatureText(text, unit, &kelvin, &error);
}

// Returns -1 on success, or the status ReportError gives. LOW may equal HIGH. Without a third part
// the colour keeps Isotherm's default of 00FF00.
int ParseIsotherm(const std::string& text, unsigned unit, Isotherm& isotherm)
{
    std::vector<std::string> parts;
    SplitCommas(text, parts);
    if (parts.size() < 2 || parts.size() > 3 || !ReadTemperature(parts[0], unit, isotherm.low) ||
        !ReadTemperature(parts[1], unit, isotherm.high) || isotherm.low > isotherm.high)
        return ReportError("Invalid value of --isotherm= (LOW,HIGH[,RRGGBB], LOW not above HIGH): %s", text.c_str());
    if (parts.size() == 3) {
        const std::string& colour = parts[2];
        if (colour.size() != 6 || colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return ReportError("Invalid colour of --isotherm= (RRGGBB): %s", text.c_str());
        // Six hex digits give at most 0xFFFFFF, held as 0xRRGGBB: "FF8000" gives 0xFF8000.
        isotherm.rgb = static_cast<uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
    }
    return -1;
}

// The checks and conversions that need the whole command line.
int Finish(ExportOptions& options, RawOptions& raw)
{
    std::string error;
    // The unit is settled first because the isotherms, --reflected-temp= and --transmission= are
    // all converted with it. Without --unit= it stays Celsius.
    if (raw.unit && !tools::ParseUnitText(*raw.unit, &options.unit, &error))
        return ReportError("Invalid value of --unit= (K, C or F): %s", raw.unit->c_str());
    for (const std::string& text : raw.isotherms) {
        Isotherm isotherm;
        // A status of 0 or more means an error has already been printed.
        if (const int status = ParseIsotherm(text, options.unit, isotherm); status >= 0)
            return status;
        options.isotherms.push_back(isotherm);
    }
    if (raw.reflected) {
        double kelvin = 0;
        if (!ReadTemperature(*raw.reflected, options.unit, kelvin))
            return ReportError("Invalid value of --reflected-temp=: %s", raw.reflected->c_str());
        options.reflectedKelvin = kelvin;
    }
    if (raw.transmission) {
        std::vector<std::string> parts;
        SplitCommas(*raw.transmission, parts);
        double tau = 0;
        double kelvin = 0;
        // TAU must lie from 0.01 to 1, both inclusive, and the temperature is read in the chosen
        // unit.
        if (parts.size() != 2 || !ReadNumber(parts[0], tau) || tau < 0.01 || tau > 1.0 ||
            !ReadTemperature(parts[1], options.unit, kelvin))
            return ReportError("Invalid value of --transmission= (TAU,TEMP with TAU 0.01 to 1): %s",
                        raw.transmission->c_str());
        options.transmission = tau;
        options.transmissionKelvin = kelvin;
    }

    // The input options exclude each other. Without any of them, the first camera is read.
    if (options.camera.byDevicePath && options.camera.bySerial)
        return ReportError("--dev and --serial can not be specified together");
    if (!options.recordingPath.empty() && options.camera.byDevicePath)
        return ReportError("--dev can not be specified with --read-kri.");
    if (!options.recordingPath.empty() && options.camera.bySerial)
        return ReportError("--serial can not be specified with --read-kri.");
    // A camera has no frame numbers or times to select. --every= is not refused here.
    if (options.recordingPath.empty() && (options.frames || options.seconds))
        return ReportError("--frames and --time select frames of a recording (--read-kri=).");

    if (raw.outputs.size() > 1)
        return ReportError("More than one output: %s and %s", raw.outputs[0].c_str(), raw.outputs[1].c_str());
    // An export without an output file is allowed only when it draws a plot, and then a format
    // option has nothing to apply to.
    if (raw.outputs.empty()) {
        if (options.plotPath.empty())
            return ReportError("No output file given (see --help).");
        if (raw.format || raw.floatSamples || raw.radiometric)
            return ReportError("A format option needs an output file.");
    } else {
        options.outputPath = raw.outputs[0];
        std::optional<Format> format;
        // An explicit --format= wins over the extension, and its name must match exactly, case
        // included. --float upgrades tiff to tiff-float, and --radiometric upgrades png to png16,
        // so "--format=png --radiometric out.dat" gives Png16.
        if (raw.format) {
            for (const NamedFormat& entry : kFormats) {
                if (*raw.format == entry.name)
                    format = entry.format;
            }
            if (!format)
                return ReportError("Invalid value of --format= (tiff, tiff-float, png, png16, csv, mkv or mp4): %s",
                            raw.format->c_str());
            if (raw.floatSamples && *format == Format::Tiff)
                format = Format::TiffFloat;
            if (raw.radiometric && *format == Format::Png)
                format = Format::Png16;
        } else {
            format = FormatOfExtension(options.outputPath, raw.floatSamples, raw.radiometric);
            if (!format)
                return ReportError("Cannot tell the format from the output's name (use .tif, .png, .csv, .mkv, .mp4 or "
                            "--format=): %s",
                            options.outputPath.c_str());
        }
        // After resolution the flags must agree with the format: --float with png fails.
        // --format=tiff-float without --float is accepted.
        if (raw.floatSamples && *format != Format::TiffFloat)
            return ReportError("--float applies to TIFF output only.");
        if (raw.radiometric && *format != Format::Png16)
            return ReportError("--radiometric applies to PNG output only.");
        options.format = *format;
    }
    // The paths are compared as text. When outputPath is empty, a non-empty plot path never equals
    // it.
    if (!options.plotPath.empty() && options.plotPath == options.outputPath)
        return ReportError("The plot and the output are the same file.");
    return -1;
}

} // namespace

const char* FormatName(Format format)
{
    for (const auto& entry : kFormats) {
        if (entry.format == format)
            return entry.name;
    }
    // Reached only for a value that is not in kFormats.
    return "?";
}

bool IsPerFrameFormat(Format format)
{
    return format == Format::Png || format == Format::Png16 || format == Format::Csv;
}

int ParseExportOptions(const std::vector<std::string>& args, ExportOptions& options)
{
    RawOptions raw;
    // Set before the loop so that a --threads= anywhere on the line replaces it.
    options.threads = tools::DefaultThreadCount();
    for (const std::string& arg : args) {
        const int status = ParseOne(arg, options, raw);
        // The first error or --help stops parsing, and Finish is not run.
        if (status >= 0)
            return status;
    }
    return Finish(options, raw);
}

} // namespace korvan::exporter
