// Decodes recordings under a table of settings and output modes and prints one checksum per case, or
// every byte of one case, so that builds for different processors can be compared decode for decode.
//
//   golden_decodes [--frames=N] RECORDING...              one line per case: recording settings mode checksum
//   golden_decodes --full=SETTINGS:MODE [--frames=N] RECORDING
//                                                         every output byte of that case, 32 to a line
//
// A case decodes the first N frames (default 3) of a recording on a fresh handle, with the settings
// applied first, and checksums every frame's output, its temperature table and, for 24- and 32-bit
// images, its three-fold magnification.
#include "korvan.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The settings of a case, applied to a ready handle before its first decode.
struct Settings {
    const char* name;
    std::function<void(_KrDev*)> apply;
    bool allModes; // every output mode, or only the table, raw counts and one image mode per gain method
};

void Radiometry(_KrDev* h)
{
    KrLib_SetEmissivity(h, 0.93);
    KrLib_SetReflectedTemp(h, 301.5);
    KrLib_SetTransmission(h, 0.87, 288.0);
    KrLib_SetCalibration(h, 1.013, -0.35);
}

void Isotherms(_KrDev* h)
{
    KrLib_SetIsotherm(h, 0, 1, 300.0, 305.0, 0x10E0F0);
    KrLib_SetIsotherm(h, 1, 1, 250.0, 296.0, 0x2040FF);
}

const Settings kSettings[] = {
    {"defaults", [](_KrDev*) {}, true},
    {"noise", [](_KrDev* h) { KrLib_SetNoiseFilter(h, 1); }, false},
    {"noise-strong",
     [](_KrDev* h) {
         KrLib_SetNoiseFilter(h, 1);
         KrLib_SetNoiseFilterThreshold(h, 100);
     },
     false},
    {"undistortion", [](_KrDev* h) { KrLib_SetUndistortion(h, 1); }, false},
    {"no-undistortion", [](_KrDev* h) { KrLib_SetUndistortion(h, 0); }, false},
    {"circumference-off", [](_KrDev* h) { KrLib_SetCircumferenceCorrection(h, 0); }, false},
    {"window", [](_KrDev* h) { KrLib_SetWindowCorrection(h, 1, 0); }, false},
    {"upside-down", [](_KrDev* h) { KrLib_SetUpsideDown(h, 1); }, false},
    {"bgr", [](_KrDev* h) { KrLib_SetRGBOrder(h, 1); }, false},
    {"raw-colours", [](_KrDev* h) { KrLib_SetColorizeByRaw(h, 1); }, false},
    {"ranges",
     [](_KrDev* h) {
         int low = 0;
         int high = 0;
         KrLib_GetDecodeRange(h, &low, &high);
         KrLib_SetDecodeRange(h, low + (high - low) / 4, high - (high - low) / 3);
         KrLib_GetAGCRange(h, &low, &high);
         KrLib_SetAGCRange(h, low + (high - low) / 3, high);
     },
     false},
    {"radiometry", Radiometry, false},
    {"isotherms", Isotherms, false},
    {"everything",
     [](_KrDev* h) {
         KrLib_SetNoiseFilter(h, 1);
         KrLib_SetUndistortion(h, 1);
         KrLib_SetWindowCorrection(h, 1, 0);
         KrLib_SetUpsideDown(h, 1);
         Radiometry(h);
         Isotherms(h);
     },
     true},
};

std::vector<unsigned> ModesOf(const Settings& settings)
{
    std::vector<unsigned> modes = {KR_OUTPUT_RAW_COUNTS, KR_OUTPUT_TEMP_TABLE};
    for (unsigned family = KR_OUTPUT_GREY8; family <= KR_OUTPUT_RAINBOW_RGB565; family += 10) {
        if (!settings.allModes && family != KR_OUTPUT_IRON_RGB24 && family != KR_OUTPUT_RAINBOW_RGB32)
            continue;
        for (unsigned gain : {KR_GAIN_MANUAL, KR_GAIN_HISTOGRAM, KR_GAIN_LINEAR})
            modes.push_back(family + gain);
    }
    return modes;
}

unsigned BytesPerPixel(unsigned mode)
{
    switch (mode - mode % 10) {
    case KR_OUTPUT_GREY8:
        return 1;
    case KR_OUTPUT_IRON_RGB24:
    case KR_OUTPUT_RAINBOW_RGB24:
        return 3;
    case KR_OUTPUT_IRON_RGB32:
    case KR_OUTPUT_RAINBOW_RGB32:
        return 4;
    default:
        return 2;
    }
}

// 64-bit FNV-1a: enough to tell outputs apart, and the same on every processor.
struct Checksum {
    uint64_t value = 0xcbf29ce484222325ull;
    void Add(const std::vector<unsigned char>& bytes)
    {
        for (unsigned char byte : bytes)
            value = (value ^ byte) * 0x100000001b3ull;
    }
};

// Where a case's bytes go: into a checksum, or printed in full.
struct Sink {
    Checksum checksum;
    bool full = false;
    void Take(unsigned frame, const char* part, const std::vector<unsigned char>& bytes)
    {
        checksum.Add(bytes);
        if (!full)
            return;
        for (size_t at = 0; at < bytes.size(); at += 32) {
            std::printf("frame %u %s %6zu:", frame, part, at);
            for (size_t i = at; i < bytes.size() && i < at + 32; ++i)
                std::printf(" %02x", bytes[i]);
            std::printf("\n");
        }
    }
};

// Decodes the first `frames` frames of the recording with the settings and mode; false when reading fails.
bool RunCase(const char* path, const Settings& settings, unsigned mode, unsigned frames, Sink& sink)
{
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, path) != KR_STATUS_OK) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    const unsigned width = KrLib_GetFrameWidth(handle);
    const unsigned height = KrLib_GetFrameHeight(handle);
    const unsigned frameBytes = width * 2 * (height + KrLib_GetFooterLines(handle));
    settings.apply(handle);
    bool ok = KrLib_CaptureStart(handle) == KR_STATUS_OK;
    std::vector<unsigned char> frame(frameBytes);
    const unsigned bytesPerPixel = BytesPerPixel(mode);
    for (unsigned index = 0; ok && index < frames; ++index) {
        if (KrLib_FileReadPassiveNext(handle, frame.data(), frameBytes) != KR_STATUS_OK ||
            KrLib_GetFileReadEOF(handle)) {
            std::fprintf(stderr, "%s has fewer than %u frames\n", path, frames);
            ok = false;
            break;
        }
        std::vector<unsigned char> out(size_t{width} * height * bytesPerPixel, 0x5A);
        const unsigned status =
            KrLib_Decode(handle, frame.data(), out.data(), static_cast<unsigned>(out.size()), 0, mode);
        // A refusal is part of the outcome too.
        sink.Take(index, "status", {static_cast<unsigned char>(status)});
        if (status == KR_STATUS_OK) {
            sink.Take(index, "output", out);
            std::vector<unsigned char> table(size_t{width} * height * 2);
            if (KrLib_GetTempTable(handle, table.data(), static_cast<unsigned>(table.size())) == KR_STATUS_OK)
                sink.Take(index, "table", table);
            if (bytesPerPixel >= 3) {
                std::vector<unsigned char> magnified(9 * out.size(), 0xA5);
                KrLib_Magnify3(out.data(), width, height, magnified.data(), static_cast<unsigned>(magnified.size()),
                               bytesPerPixel, 0);
                sink.Take(index, "magnified", magnified);
            }
        }
        KrLib_FinishDecode(handle);
    }
    KrLib_CaptureStop(handle);
    KrLib_Release(handle);
    return ok;
}

// The file name without its folder and extension.
std::string RecordingName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int Usage()
{
    std::fprintf(stderr, "usage: golden_decodes [--frames=N] [--full=SETTINGS:MODE] RECORDING...\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned frames = 3;
    std::string fullCase;
    std::vector<const char*> recordings;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = static_cast<unsigned>(std::strtoul(argv[i] + 9, nullptr, 10));
        else if (std::strncmp(argv[i], "--full=", 7) == 0)
            fullCase = argv[i] + 7;
        else if (argv[i][0] == '-')
            return Usage();
        else
            recordings.push_back(argv[i]);
    }
    if (recordings.empty() || frames == 0)
        return Usage();
    bool ok = true;
    for (const char* path : recordings) {
        for (const Settings& settings : kSettings) {
            for (unsigned mode : ModesOf(settings)) {
                const std::string name = std::string(settings.name) + ":" + std::to_string(mode);
                if (!fullCase.empty() && name != fullCase)
                    continue;
                Sink sink;
                sink.full = !fullCase.empty();
                ok = RunCase(path, settings, mode, frames, sink) && ok;
                if (!sink.full)
                    std::printf("%s %s %u %016" PRIx64 "\n", RecordingName(path).c_str(), settings.name, mode,
                                sink.checksum.value);
            }
        }
    }
    return ok ? 0 : 1;
}
