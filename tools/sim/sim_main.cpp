// KORVANSim: writes a recording of a simulated camera, stamped on the camera's own clock.
#include "error_report.h"
#include "scene_simulator.h"
#include "standard_streams.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using korvan::tools::ReportError;

// PrintUsage writes each entry followed by a newline, so the trailing empty entry ends the text
// with a blank line.
constexpr const char* kUsage[] = {
    "Usage: KORVANSim [OPTIONS] <OUTPUT.kri>",
    "",
    "OPTIONS:",
    "  --model=<PRODUCT_ID>",
    "      Camera model to simulate, product ID in hexadecimal (default 2301).",
    "",
    "  --frames=<N>",
    "      Number of frames to write (default 300).",
    "",
    "  --seconds=<S>",
    "      Length of the recording in seconds of camera time, instead of --frames.",
    "",
    "  --seed=<N>",
    "      Seed of the scene and its noise (default 1).",
    "",
    "  --resolution=<100|10>",
    "      Temperature resolution of cameras that report it per frame (default 100).",
    "",
    "  --start-time=<MILLISECOND>",
    "      Camera running time of the first frame (default 3000).",
    "",
    "  --no-reference",
    "      Model 2320: image words for decoding without the reference strip.",
    "",
    "The frames are stamped from the current time, or from SOURCE_DATE_EPOCH (seconds since 1970) when",
    "it is set, for recordings that are the same byte for byte.",
    "",
};

// This caps --frames. --seconds is capped at kMaxFrames / 26 = 384615, which at 259/30 frames per
// second gives at most 3320509 frames, under this cap.
constexpr unsigned long kMaxFrames = 10000000;

int PrintUsage()
{
    for (const char* line : kUsage) {
        std::fputs(line, stderr);
        std::fputs("\n", stderr);
    }
    // Help ends with status 1, which Run hands on to main.
    return 1;
}

// A whole unsigned number in `base`, at most `max`; nothing but digits (and a 0x before hex).
bool ParseNumber(const char* text, int base, unsigned long max, unsigned long& value)
{
    // Requiring a digit first rejects what strtoul would otherwise accept: an empty string,
    // leading blanks or a sign, so "-1" cannot wrap to a huge value. A 0x prefix still passes in
    // base 16 because 0 is a hex digit.
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(*text)) : std::isdigit(static_cast<unsigned char>(*text))))
        return false;
    char* end = nullptr;
    // strtoul sets errno only on overflow and never clears it, so errno is zeroed first.
    errno = 0;
    value = std::strtoul(text, &end, base);
    // Trailing text fails the parse; for example "12a" in base 10 stops at the a.
    return errno == 0 && *end == '\0' && value <= max;
}

bool StartsWith(const char* arg, const char* prefix, const char*& rest)
{
    // rest is set only on a match, and it points just past the prefix, at the option's value.
    const size_t n = std::strlen(prefix);
    if (std::strncmp(arg, prefix, n) != 0)
        return false;
    rest = arg + n;
    return true;
}

// The time of the first frame: SOURCE_DATE_EPOCH when it holds a whole number of seconds, else now.
time_t StartTime()
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    unsigned long seconds = 0;
    // A value that is empty, signed, not all digits or past the limit falls back to the current
    // time.
    if (epoch && ParseNumber(epoch, 10, 253402300799ul, seconds)) // up to the end of year 9999
        return static_cast<time_t>(seconds);
    return std::time(nullptr);
}

// The local date and time `offsetMs` after `base`.
DateTime StampTime(time_t base, uint64_t offsetMs)
{
    // The offset's whole seconds go into the date and its remainder into the milliseconds. An
    // offset of 1500 ms gives base plus one second and millisecond 500, in the local time zone.
    const time_t seconds = base + static_cast<time_t>(offsetMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    DateTime t{};
    t.year = static_cast<uint16_t>(local.tm_year + 1900);
    t.month = static_cast<uint16_t>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    t.day = static_cast<uint16_t>(local.tm_mday);
    t.hour = static_cast<uint16_t>(local.tm_hour);
    t.minute = static_cast<uint16_t>(local.tm_min);
    t.second = static_cast<uint16_t>(local.tm_sec);
    t.millisecond = static_cast<uint16_t>(offsetMs % 1000);
    return t;
}

// Frames stamped on the camera's own clock, from StartTime().
int WriteRecording(_KrDev* recorder, korvan::sim::SceneSimulator& sim, unsigned long frames, const char* output)
{
    // The recording is set up at the simulator's frame rate. Once it has started, every error path
    // below stops it before returning.
    if (KrLib_FileWritePassiveSetup(recorder, output, sim.frameRateNumerator(), sim.frameRateDenominator()) !=
            KR_STATUS_OK ||
        KrLib_FileWriteStart(recorder) != KR_STATUS_OK)
        return ReportError("Cannot create the recording: %s", output);
    const time_t start = StartTime();
    korvan::sim::SimFrame frame;
    for (unsigned long n = 0; n < frames; ++n) {
        if (!sim.Next(frame)) {
            KrLib_FileWriteStop(recorder);
            return ReportError("Cannot simulate model %04X.", KrLib_GetProductID(recorder));
        }
        const DateTime stamp = StampTime(start, frame.timeOffsetMs);
        // Each frame is written with its offset on the camera clock, together with a wall-clock
        // stamp derived from the same offset.
        if (KrLib_FileWritePassiveAddStamped(recorder, frame.raw.data(), static_cast<unsigned int>(frame.raw.size()),
                                             frame.timeOffsetMs, &stamp) != KR_STATUS_OK) {
            KrLib_FileWriteStop(recorder);
            return ReportError("Cannot write the recording: %s", output);
        }
    }
    // Stopping can fail on its own, and that failure is reported as a write error.
    if (KrLib_FileWriteStop(recorder) != KR_STATUS_OK)
        return ReportError("Cannot write the recording: %s", output);
    return 0;
}

int Run(int argc, char** argv)
{
    korvan::sim::SimOptions options;
    unsigned long frames = 300;
    unsigned long seconds = 0;
    const char* output = nullptr;
    // Options apply in order, so a repeated option keeps its last value. --frames clears any
    // earlier --seconds, while a --seconds given later overrides --frames once parsing ends.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        unsigned long number = 0;
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            return PrintUsage();
        } else if (StartsWith(arg, "--model=", value)) {
            // The product ID must have the form 23xx: 2301 and 0x2320 pass, but 2401 does not.
            if (!ParseNumber(value, 16, 0xFFFF, number) || (number & 0xFF00) != 0x2300)
                return ReportError("Invalid value after '--model=': %s", value);
            options.productId = static_cast<uint16_t>(number);
        } else if (StartsWith(arg, "--frames=", value)) {
            if (!ParseNumber(value, 10, kMaxFrames, frames) || frames == 0)
                return ReportError("Invalid value after '--frames=': %s", value);
            seconds = 0;
        } else if (StartsWith(arg, "--seconds=", value)) {
            if (!ParseNumber(value, 10, kMaxFrames / 26, seconds) || seconds == 0)
                return ReportError("Invalid value after '--seconds=': %s", value);
        } else if (StartsWith(arg, "--seed=", value)) {
            if (!ParseNumber(value, 10, 0xFFFFFFFF, number))
                return ReportError("Invalid value after '--seed=': %s", value);
            options.seed = static_cast<uint32_t>(number);
        } else if (StartsWith(arg, "--resolution=", value)) {
            // Parsed up to 100, then limited to exactly 100 or 10.
            if (!ParseNumber(value, 10, 100, number) || (number != 100 && number != 10))
                return ReportError("Invalid value after '--resolution=': %s", value);
            options.resolution = static_cast<int>(number);
        } else if (StartsWith(arg, "--start-time=", value)) {
            if (!ParseNumber(value, 10, 0x7FFFFFFF, number))
                return ReportError("Invalid value after '--start-time=': %s", value);
            options.startTimeMs = static_cast<uint32_t>(number);
        } else if (std::strcmp(arg, "--no-reference") == 0) {
            options.referenceCorrection = false;
        } else if (arg[0] == '-') {
            return ReportError("Unknown option: %s", arg);
        } else if (output) {
            return ReportError("More than one output path: %s", arg);
        } else {
            output = arg;
        }
    }
    if (!output)
        return ReportError("%s", "No output path.");

    korvan::sim::SceneSimulator sim(options);
    // A zero frame size is taken to mean the model cannot be simulated, and this check runs before
    // any file is created.
    if (sim.frameBytes() == 0)
        return ReportError("Cannot simulate model %04X.", options.productId);
    if (seconds > 0)
        frames = seconds * sim.frameRateNumerator() / sim.frameRateDenominator();

    // The recording is written through a handle of the model that carries the seed as its serial.
    const unsigned short serial[4] = {static_cast<unsigned short>(options.seed),
                                      static_cast<unsigned short>(options.seed >> 16), 0, 0};
    _KrDev* recorder = nullptr;
    // The recorder is made with the same reference setting as the simulator. Its serial holds the
    // seed's low 16 bits and then its high 16 bits, so seed 0x00010002 gives {2, 1, 0, 0}.
    if (KrLib_CreateForModel(options.productId, serial, options.referenceCorrection ? 1 : 0, &recorder) != KR_STATUS_OK)
        return ReportError("Cannot simulate model %04X.", options.productId);
    const int status = WriteRecording(recorder, sim, frames, output);
    // The recorder is released whether or not the writing succeeded.
    KrLib_Release(recorder);
    if (status != 0)
        return status;
    std::fprintf(stderr, "KORVANSim: %lu frames of model %04X written to %s\n", frames, options.productId, output);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Run's status passes through FinishStandardStreams, whose result becomes the exit status.
    return korvan::tools::FinishStandardStreams(Run(argc, argv));
}
