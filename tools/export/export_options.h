// The KORVANExport command line: what to read, which frames, how to draw them, where to write.
#ifndef KORVAN_TOOLS_EXPORT_EXPORT_OPTIONS_H
#define KORVAN_TOOLS_EXPORT_EXPORT_OPTIONS_H

#include "camera_choice.h"
#include "korvan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::exporter {

enum class Format { Tiff, TiffFloat, Png, Png16, Csv, Mkv, Mp4 };

// The name --format= takes for a format.
const char* FormatName(Format format);

struct Isotherm {
    double low = 0.0; // kelvin
    double high = 0.0;
    uint32_t rgb = 0x00FF00;
};

// A range of frame numbers or seconds, both ends inclusive.
struct FrameRange {
    double first = 0.0;
    double last = 0.0;
};

struct ExportOptions {
    // Input: a recording, or a camera (by device file, by serial, or the first camera).
    std::string recordingPath;
    tools::CameraChoice camera;
    unsigned count = 1; // camera frames; --count=

    // Selection.
    std::optional<FrameRange> frames;
    std::optional<FrameRange> seconds;
    unsigned every = 1;

    // Output.
    std::string outputPath; // empty: a plot only
    Format format = Format::Tiff; // resolved from --format= or the output's extension
    std::string plotPath;
    bool quiet = false;
    unsigned threads = 1; // decoding threads; --threads= (the parser's default: every online CPU)
    bool threadsAsked = false; // --threads= given: not fewer for a short export

    // Pictures.
    unsigned mode = 21; // iron, histogram gain, 24-bit
    bool magnify = false;
    bool colourBar = false;
    bool markers = false;
    std::vector<KrRegion> regions;
    unsigned unit = KR_UNIT_CELSIUS;
    std::vector<Isotherm> isotherms; // in kelvin once parsed

    // Radiometry, applied to the handle before the first frame.
    std::optional<double> emissivity;
    std::optional<double> reflectedKelvin; // given in the chosen unit, held in kelvin
    std::optional<double> transmission;
    std::optional<double> transmissionKelvin;
    std::optional<double> calibrationGain;
    std::optional<double> calibrationOffsetKelvin;
};

// Parses the arguments after the program name. Returns -1 to go on, or the exit status after printing
// the usage text (0 for --help) or an "***ERROR:" line.
int ParseExportOptions(const std::vector<std::string>& args, ExportOptions& options);

// True when the output writes one file per frame (PNG and CSV).
bool IsPerFrameFormat(Format format);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_EXPORT_OPTIONS_H
