// The KORVANDump command line: options recognised by prefix in a fixed order.
#include "command_line.h"

#include "camera_choice.h"
#include "option_text.h"
#include "thread_count.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvan::dump {
namespace {

using korvan::tools::MatchesOption;

// PrintUsage writes these lines to stderr one per line, so each entry is one printed line without
// its newline.
constexpr const char* kUsage[] = {
    "Usage: KORVANDump [OPTIONS]",
    "",
    "OPTIONS:",
    "  --region=<X1>,<Y1>,<X2>,<Y2>",
    "      Specify the region for output value average.",
    "      This option can be specified 4 times.",
    "",
    "  --read-kri=[FILEPATH]",
    "      Read .kri file as a raw recording file.",
    "      ; FILEPATH : .kri file path",
    "",
    "  --write-kri=[FILEPATH]",
    "      Write to .kri file.",
    "      ; FILEPATH : .kri file path",
    "",
    "  --ignore-ffc",
    "      Ignore frames while processing FFC.",
    "",
    "  --ignore-invt",
    "      Ignore frames that have invalid telemetry data.",
    "",
    "  --systick",
    "      Output system tick count.",
    "",
    "  --raw",
    "      Output raw data.",
    "",
    "  --frame",
    "      Output frame data.",
    "",
    "  --nocfc",
    "      Disable circumference correction. (only for Type-A)",
    "",
    "  -x",
    "      Equals --ignore-ffc --ignore-invt --systick --raw.",
    "",
    "  --wait-connect",
    "      Wait until the device connecting.",
    "",
    "  --window-correction=[TYPE]",
    "      Set the window correction type.",
    "      ; TYPE : 0=None, 1=LWX-27",
    "",
    "  --undist",
    "      Enable the undistortion.",
    "",
    "  --noundist",
    "      Disable the undistortion.",
    "",
    "  --point=<X>,<Y>",
    "  --ellipse=<X1>,<Y1>,<X2>,<Y2>",
    "  --polygon=<X>,<Y>,<X>,<Y>,<X>,<Y>[,...]",
    "      Specify a point, an ellipse inside the box of two corners, or a polygon",
    "      of 3 to 64 vertices (pixels whose centre is inside, even-odd rule).",
    "      Each prints the same columns as --region; at most 4 regions in all,",
    "      numbered in command-line order. A region must lie inside the frame.",
    "",
    "  --stats=<STAT>[,<STAT>...]",
    "      Choose the statistics columns of every region, in this order.",
    "      ; STAT : min, max, mean, std, median, or pN (percentile N, 0 to 100,",
    "               nearest rank); columns TMIN, TMAX, TAVE, TSTD, TMED, TPN_,",
    "               each followed by the region number",
    "      Default: mean,min,max (TAVE, TMIN, TMAX).",
    "",
    "  --unit=[UNIT]",
    "      Unit of every temperature printed and given on the command line.",
    "      ; UNIT : K (default), C or F",
    "",
    "  --emissivity=[E]",
    "      Emissivity of the surface measured.",
    "      ; E : 0.01 to 1 (default 1)",
    "",
    "  --reflected-temp=[TEMP]",
    "      Apparent temperature of what the surface reflects (default 293.15 K).",
    "",
    "  --transmission=[TAU],[TEMP]",
    "      Transmission and temperature of a window or of the atmosphere",
    "      between camera and surface (not --window-correction).",
    "      ; TAU : 0.01 to 1 (default 1)",
    "",
    "  --calibration=[GAIN],[OFFSET]",
    "      User calibration T' = GAIN * T + OFFSET, in kelvin, after the emissivity.",
    "      ; GAIN : above 0 (default 1), OFFSET : kelvin (default 0)",
    "",
    "  --format=<text|csv|jsonl>",
    "      Output format of the frame records (default text).",
    "      csv   : a header row naming the columns and their unit, then one row per frame.",
    "      jsonl : one JSON object per frame and line, with the unit in each; from a",
    "              camera also the frames lost so far (lost_driver, lost_camera, lost_callback).",
    "      Every record is flushed as it is written. Not with --frame.",
    "",
    "  --dev=<DEVICE_PATH>",
    "      Specify device file to connect.",
    "      ; DEVICE_PATH : Device file path",
    "",
    "  --serial=<SERIAL>",
    "      Connect to the camera with this serial number (instead of --dev).",
    "      ; SERIAL : XXXX-XXXX-XXXX-XXXX as KORVANConfig --list prints it",
    "",
    "  --threads=<N>",
    "      Decode the frames of --read-kri on N threads (1 to 64; default: one per",
    "      online CPU, at most one per 200 records). The output is the same for every",
    "      N. A model with a reference strip, and --window-correction, carry averages",
    "      from frame to frame: those recordings are decoded on one thread.",
    "",
    "  --reconnect",
    "      Keep running when the camera is unplugged or resets: wait for the camera",
    "      with the same serial and go on. A recording goes on in a new file",
    "      (walk.kri, then walk-2.kri, walk-3.kri, ...).",
    "",
};

// A region value has at most eight decimal digits and must fit uint16_t. The unsigned long
// accumulator holds the largest eight-digit number, 99,999,999, before the range check.
constexpr int kMaxRegionDigits = 8;
constexpr unsigned long kMaxRegionValue = 65535;

// Returns 1, so --help or -h ends parsing with exit status 1 through ParseOne's "status >= 0"
// rule.
int PrintUsage()
{
    for (const char* line : kUsage) {
        std::fputs(line, stderr);
        std::fputs("\n", stderr);
    }
    return 1;
}

// The message carries its own newline; the 1 it returns becomes the exit status.
int Fail(const char* message)
{
    std::fputs(message, stderr);
    return 1;
}

// One region value: up to eight decimal digits, ended by a comma (skipped), the end of the text,
// or the eighth digit.
bool ReadRegionValue(const char*& cursor, uint16_t& value)
{
    unsigned long number = 0;
    int digits = 0;
    while (digits < kMaxRegionDigits && *cursor >= '0' && *cursor <= '9') {
        number = number * 10 + static_cast<unsigned long>(*cursor - '0');
        ++cursor;
        ++digits;
    }
    // With fewer than eight digits, the value must end at a comma or at the end of the text, so
    // "12x" fails. After eight digits any character may follow: "123456789" is taken as 12345678
    // and is then refused by the range check.
    if (digits == 0 || (*cursor != '\0' && *cursor != ',' && digits < kMaxRegionDigits))
        return false;
    if (number > kMaxRegionValue)
        return false;
    if (*cursor == ',')
        ++cursor;
    value = static_cast<uint16_t>(number);
    return true;
}

// `text` is expected to start just past "--region=". Stepping back by that length gives the whole
// argument, which is passed on to AddRectangle.
int AddRegion(const char* text, RunState& state)
{
    const char* option = text - std::strlen("--region=");
    // The limit counts the shapes already in the measure options, not just earlier --region
    // options.
    if (state.measure.shapes.size() >= static_cast<size_t>(kMaxRegions))
        return Fail("***ERROR:Too many regions.\n");
    uint16_t values[4];
    int count = 0;
    // A fifth value fails with the same message as too few. "1,2,3,4,5" stops at count 4 with text
    // left. "1,2,3,4," passes because the last comma is skipped.
    while (*text != '\0') {
        if (count == 4 || !ReadRegionValue(text, values[count]))
            return Fail("***ERROR:Number of region values is not 4.\n");
        ++count;
    }
    if (count != 4)
        return Fail("***ERROR:Number of region values is not 4.\n");
    // The rectangle is kept twice: in state.regions for the output path that measures rectangles
    // itself, and through AddRectangle in the measure options.
    state.regions[state.regionCount++] = Region{values[0], values[1], values[2], values[3]};
    AddRectangle(state.measure, values[0], values[1], values[2], values[3], option);
    return -1;
}

int SetWindowCorrection(const char* text, RunState& state)
{
    // No end pointer is checked, so "1x" reads as 1 and "abc" as 0. A negative number becomes a
    // huge unsigned value and is refused, for example -1 gives ULONG_MAX, which is above 1.
    const long type = std::strtol(text, nullptr, 10);
    if (static_cast<unsigned long>(type) > 1)
        return Fail("***ERROR:Invalid value after '--window-correction='.\n");
    state.windowCorrection = static_cast<unsigned int>(type);
    return -1;
}

int SetFormat(const char* text, RunState& state)
{
    if (std::strcmp(text, "text") == 0)
        state.format = OutputFormat::Text;
    else if (std::strcmp(text, "csv") == 0)
        state.format = OutputFormat::Csv;
    else if (std::strcmp(text, "jsonl") == 0)
        state.format = OutputFormat::Jsonl;
    else
        return Fail("***ERROR:Invalid value after '--format=' (text, csv or jsonl).\n");
    return -1;
}

// --read-kri and --write-kri share this one path. Whether both were given is checked only after
// every argument is parsed.
int SetPath(const char* text, const char* emptyMessage, RunState& state)
{
    if (*text == '\0')
        return Fail(emptyMessage);
    state.filePath = text;
    return -1;
}

// Handles one argument; -1 to go on, else the exit status.
int ParseOne(const char* arg, RunState& state)
{
    // The tests run in this order and the first one that matches decides. A new option must not be
    // placed after an option it would be confused with.
    if (MatchesOption(arg, "--help") || MatchesOption(arg, "-h"))
        return PrintUsage();
    if (MatchesOption(arg, "--region="))
        return AddRegion(arg + std::strlen("--region="), state);
    // kNotMeasureOption means the argument is not a measure option. Any other value, -1 or an exit
    // status, is passed back unchanged.
    if (const int status = ParseMeasureOption(arg, state.measure); status != kNotMeasureOption)
        return status;
    if (MatchesOption(arg, "--ignore-ffc")) {
        state.ignoreFfc = true;
    } else if (MatchesOption(arg, "--ignore-invt")) {
        state.ignoreInvalidTelemetry = true;
    } else if (MatchesOption(arg, "--systick")) {
        state.systemTick = true;
    } else if (MatchesOption(arg, "--raw")) {
        state.raw = true;
    } else if (MatchesOption(arg, "--frame")) {
        state.frameMode = true;
    } else if (MatchesOption(arg, "--nocfc")) {
        state.circumferenceCorrection = 0;
    } else if (MatchesOption(arg, "-x")) {
        // Sets the same four flags as --ignore-ffc --ignore-invt --systick --raw together.
        state.systemTick = state.ignoreFfc = state.raw = state.ignoreInvalidTelemetry = true;
    } else if (MatchesOption(arg, "--write-kri=")) {
        // The flag is set before the path is checked; the conflict with --read-kri is tested in
        // ParseCommandLine.
        state.write = true;
        return SetPath(arg + std::strlen("--write-kri="), "***ERROR:Path is not specified after '--write-kri='.\n",
                       state);
    } else if (MatchesOption(arg, "--read-kri=")) {
        state.read = true;
        return SetPath(arg + std::strlen("--read-kri="), "***ERROR:Path is not specified after '--read-kri='.\n",
                       state);
    } else if (MatchesOption(arg, "--wait-connect")) {
        state.waitConnect = true;
    } else if (MatchesOption(arg, "--window-correction=")) {
        return SetWindowCorrection(arg + std::strlen("--window-correction="), state);
    } else if (MatchesOption(arg, "--undist")) {
        state.undistortion = 1;
    } else if (MatchesOption(arg, "--noundist")) {
        state.undistortion = 0;
    } else if (MatchesOption(arg, "--format=")) {
        return SetFormat(arg + std::strlen("--format="), state);
    } else if (MatchesOption(arg, "--serial=")) {
        // A temporary CameraChoice serves only to check the serial and take it out. On failure the
        // exit status is 1 and this function prints no message of its own.
        tools::CameraChoice choice;
        if (!tools::SetSerialChoice(arg + std::strlen("--serial="), choice))
            return 1;
        state.bySerial = true;
        state.serial = choice.serial;
    } else if (MatchesOption(arg, "--threads=")) {
        const char* text = arg + std::strlen("--threads=");
        // Marked as asked before validation. A valid value replaces the default that
        // ParseCommandLine set before the loop.
        state.threadsAsked = true;
        if (!tools::ParseThreadCount(text, state.threads)) {
            std::fprintf(stderr, "***ERROR:Invalid value of --threads= (1 to %u): %s\n", tools::kMaxThreads, text);
            return 1;
        }
    } else if (MatchesOption(arg, "--reconnect")) {
        state.reconnect = true;
    } else if (MatchesOption(arg, "--dev=")) {
        // The text after "--dev=" is kept as given, without the empty check that the path options
        // have.
        state.hasDevicePath = true;
        state.devicePath = arg + std::strlen("--dev=");
    } else {
        std::fprintf(stderr, "***ERROR:Unknown option. : %s\n", arg);
        return 1;
    }
    return -1;
}

} // namespace

int ParseCommandLine(int argc, char** argv, RunState& state)
{
    // The default comes first so that a later --threads= can replace it.
    state.threads = tools::DefaultThreadCount();
    for (int i = 1; i < argc; ++i) {
        const int status = ParseOne(argv[i], state);
        // The first argument that yields a status ends parsing; the arguments after it are not
        // read.
        if (status >= 0)
            return status;
    }
    // These cross-option checks run once all arguments are read, so the order of options on the
    // command line does not matter. When several conflicts exist, the first check in this list
    // decides the message.
    if (state.read && state.write)
        return Fail("***ERROR:--write-kri and --read-kri must be specified exclusively.\n");
    if (state.read && state.hasDevicePath)
        return Fail("***ERROR:--dev can not be specified with --read-kri.\n");
    if (state.frameMode && state.format != OutputFormat::Text)
        return Fail("***ERROR:--format=csv and --format=jsonl can not be specified with --frame.\n");
    if (state.read && state.bySerial)
        return Fail("***ERROR:--serial can not be specified with --read-kri.\n");
    if (state.read && state.reconnect)
        return Fail("***ERROR:--reconnect can not be specified with --read-kri.\n");
    if (state.hasDevicePath && state.bySerial)
        return Fail("***ERROR:--dev and --serial can not be specified together.\n");
    // The measure options have the last word: their result, -1 or an exit status, is returned.
    return FinishMeasureOptions(state.measure);
}

} // namespace korvan::dump
