// The JSON sidecar of an export.
#include "sidecar.h"

#include "output_path.h"

#include "byte_sink.h"

#include <cstdio>

namespace korvan::exporter {
namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The camera as the command line chose it.
std::string CameraText(const tools::CameraChoice& camera)
{
    if (camera.byDevicePath)
        return camera.devicePath;
    return camera.bySerial ? "serial " + tools::FormatSerial(camera.serial) : "first camera";
}

std::string Number(double value)
{
    char text[40];
    // Up to ten significant digits, so 0.95 prints as "0.95" rather than with trailing zeros.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string Hex(unsigned value)
{
    char text[16];
    // Written as a JSON string, since JSON has no hex numbers; 0x1A gives "0x001A".
    std::snprintf(text, sizeof text, "\"0x%04X\"", value);
    return text;
}

std::string DateText(const DateTime& t)
{
    char text[80];
    std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02u.%03u\"", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

const char* ValuesText(Format format)
{
    switch (format) {
    case Format::Tiff:
    case Format::Png16:
    case Format::Mkv: return "unsigned 16-bit hundredths of a kelvin per pixel";
    case Format::TiffFloat: return "32-bit float temperatures in the unit";
    case Format::Csv: return "temperatures in the unit, one row per image row";
    // Every other format writes coloured images.
    default: return "colours of the image output mode";
    }
}

} // namespace

std::string SidecarPath(const ExportOptions& options)
{
    // A plot-only export puts the sidecar beside the plot.
    if (options.outputPath.empty())
        return options.plotPath + ".json";
    std::optional<PathPattern> pattern = PathPattern::Parse(options.outputPath);
    // The number is dropped from the name: "frame_%05d.png" gives "frame_.png.json". A name that
    // does not parse is used as it stands.
    return (pattern ? pattern->With("") : options.outputPath) + ".json";
}

Sidecar::Sidecar(_KrDev* handle, const ExportOptions& options) : handle_(handle), options_(options) {}

// Reads no member and only fills `record`; AddFrame is what appends it.
void Sidecar::FormatFrame(const DecodedFrame& frame, std::string& record)
{
    const FrameTelemetry& t = frame.telemetry;
    char text[512];
    std::snprintf(text, sizeof text,
                  "\n    {\"number\": %u, \"seconds\": %.3f, \"dateTime\": %s, \"telemetry\": {\"timeMs\": %u, "
                  "\"timeAtFfcMs\": %u, \"ffcState\": %u, \"fpaKelvin\": %.2f, \"housingKelvin\": %.2f}}",
                  frame.stamp.number, frame.stamp.seconds, DateText(frame.stamp.dateTime).c_str(), t.time, t.timeAtFfc,
                  t.ffcState, t.fpaKelvin, t.housingKelvin);
    record = text;
}

void Sidecar::AddFrame(const std::string& record)
{
    // A comma goes before every record but the first; each record begins with its own newline and
    // indentation.
    if (count_ != 0)
        frames_ += ',';
    frames_ += record;
    ++count_;
}

std::string Sidecar::Header(const std::vector<std::string>& files) const
{
    _KrDev* h = handle_;
    std::string j = "{\n";
    j += "  \"software\": \"KORVANExport\",\n";
    const unsigned version = KrLib_GetLibVersion();
    // The packed version keeps the major part above bit 16, the minor part in bits 8 to 15 and the
    // patch in the low byte, so 0x010203 gives "1.2.3".
    j += "  \"libraryVersion\": \"" + std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) +
         "." + std::to_string(version & 0xFF) + "\",\n";
    j += "  \"format\": " + Quoted(options_.outputPath.empty() ? "plot" : FormatName(options_.format)) + ",\n";
    if (!options_.outputPath.empty())
        j += "  \"values\": " + Quoted(ValuesText(options_.format)) + ",\n";
    const char* symbol = KrLib_GetUnitSymbol(options_.unit);
    j += "  \"unit\": " + Quoted(symbol != nullptr ? symbol : "") + ",\n";
    j += "  \"files\": [";
    for (size_t i = 0; i < files.size(); ++i)
        j += (i == 0 ? "" : ", ") + Quoted(files[i]);
    j += "],\n";
    j += "  \"source\": {" +
         (options_.recordingPath.empty()
              ? "\"camera\": " + Quoted(CameraText(options_.camera))
              : "\"recording\": " + Quoted(options_.recordingPath)) +
         "},\n";

    // Zeroed, so the name is an empty string if the call writes nothing.
    char name[128] = {};
    KrLib_GetDeviceName(h, name, sizeof name);
    j += "  \"camera\": {\"name\": " + Quoted(name) + ", \"vendorId\": " + Hex(KrLib_GetVendorID(h)) +
         ", \"productId\": " + Hex(KrLib_GetProductID(h)) + ", \"serialNumber\": \"" +
         std::to_string(KrLib_GetSerialNumberAsUINT64(h)) + "\", \"firmwareVersion\": " +
         Hex(KrLib_GetFirmwareVersion(h)) + ", \"width\": " + std::to_string(KrLib_GetFrameWidth(h)) +
         ", \"height\": " + std::to_string(KrLib_GetFrameHeight(h)) + ", \"frameRate\": \"" +
         std::to_string(KrLib_GetFrameRateNumerator(h)) + "/" + std::to_string(KrLib_GetFrameRateDenominator(h)) +
         "\"},\n";

    int decodeLow = 0, decodeHigh = 0, agcLow = 0, agcHigh = 0;
    KrLib_GetDecodeRange(h, &decodeLow, &decodeHigh);
    KrLib_GetAGCRange(h, &agcLow, &agcHigh);
    unsigned window = 0;
    KrLib_GetWindowCorrection(h, &window);
    j += "  \"decode\": {\"imageMode\": " + std::to_string(options_.mode) + ", \"magnified\": " +
         (options_.magnify ? "true" : "false") + ", \"circumferenceCorrection\": " +
         std::to_string(KrLib_GetCircumferenceCorrection(h)) + ", \"noiseFilter\": " +
         std::to_string(KrLib_GetNoiseFilter(h)) + ", \"noiseFilterThreshold\": " +
         std::to_string(KrLib_GetNoiseFilterThreshold(h)) + ", \"undistortion\": " +
         std::to_string(KrLib_GetUndistortion(h)) + ", \"windowCorrection\": " + std::to_string(window) +
         ", \"upsideDown\": " + std::to_string(KrLib_GetUpsideDown(h)) + ", \"decodeRangeKelvin\": [" +
         Number(decodeLow / 100.0) + ", " + Number(decodeHigh / 100.0) + "], \"agcRangeKelvin\": [" +
         Number(agcLow / 100.0) + ", " + Number(agcHigh / 100.0) + "]},\n";

    // These starting values are what gets reported if a getter leaves its outputs unset.
    double tau = 1, atmosphere = 0, bandLow = 0, bandHigh = 0, gain = 1, offset = 0;
    KrLib_GetTransmission(h, &tau, &atmosphere);
    KrLib_GetSpectralBand(h, &bandLow, &bandHigh);
    KrLib_GetCalibration(h, &gain, &offset);
    j += "  \"radiometry\": {\"emissivity\": " + Number(KrLib_GetEmissivity(h)) + ", \"reflectedKelvin\": " +
         Number(KrLib_GetReflectedTemp(h)) + ", \"transmission\": " + Number(tau) + ", \"atmosphereKelvin\": " +
         Number(atmosphere) + ", \"spectralBandMicrons\": [" + Number(bandLow) + ", " + Number(bandHigh) +
         "], \"calibrationGain\": " + Number(gain) + ", \"calibrationOffsetKelvin\": " + Number(offset) + "},\n";

    j += "  \"isotherms\": [";
    for (size_t i = 0; i < options_.isotherms.size(); ++i) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "%06X", options_.isotherms[i].rgb);
        j += std::string(i == 0 ? "" : ", ") + "{\"lowKelvin\": " + Number(options_.isotherms[i].low) +
             ", \"highKelvin\": " + Number(options_.isotherms[i].high) + ", \"colour\": \"" + colour + "\"}";
    }
    j += "],\n";
    return j;
}

// Writes the header, the frame count, the collected frame records and the closing brackets in that
// order, and checks for errors once, at Finish.
bool Sidecar::Write(const std::string& path, const std::vector<std::string>& files, std::string& error) const
{
    formats::ByteSink sink = formats::ByteSink::ToFile(path);
    const std::string head = Header(files);
    sink.Write(head.data(), head.size());
    const std::string framesStart = "  \"frameCount\": " + std::to_string(count_) + ",\n  \"frames\": [";
    sink.Write(framesStart.data(), framesStart.size());
    sink.Write(frames_.data(), frames_.size());
    const std::string end = "\n  ]\n}\n";
    sink.Write(end.data(), end.size());
    // Failures from any of the Write calls above show up here.
    if (!sink.Finish()) {
        error = sink.Error();
        return false;
    }
    return true;
}

} // namespace korvan::exporter
