// KORVANConfig: sends sensor commands and configuration to a camera and shows its information.
#include "camera_choice.h"
#include "camera_list.h"
#include "config_actions.h"
#include "doctor.h"
#include "error_report.h"
#include "option_text.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvan::tools::MatchesOption;

constexpr const char* kUsage[] = {
    "Usage: KORVANConfig [OPTIONS]",
    "",
    "OPTIONS:",
    "",
    "[Device Control]",
    "",
    "  --set=<MODULE_ID>,<COMMAND_ID_BASE>,<VAL>[,<VAL>[...]]",
    "      Specify value(s) to write to the sensor.",
    "",
    "  --get=<MODULE_ID>,<COMMAND_ID_BASE>,<NUM_VALS>",
    "      Specify a number of value(s) to read from the sensor.",
    "",
    "  --run=<MODULE_ID>,<COMMAND_ID_BASE>",
    "      Run command.",
    "      ; MODULE_ID       : (HEX) Module ID.",
    "      ; COMMAND_ID_BASE : (HEX) Command ID Base.",
    "      ; VAL             : (HEX) 16-bit values.",
    "      ; NUM_VALS        : (DEC) Number of value(s).",
    "",
    "  --enable-always-on",
    "      Enable always-on mode.",
    "",
    "  --disable-always-on",
    "      Disable always-on mode.",
    "",
    "  --info",
    "      Show library and device information.",
    "",
    "[Control of this program]",
    "",
    "  --wait=<MILLISECOND>",
    "      Wait for specified time.",
    "      ; MILLISECOND : (DEC) Milliseconds in decimal number.",
    "",
    "  --file=<ARG>",
    "      Reads options from a text file.",
    "      A line that starts with '#' is ignored.",
    "      ; ARG : File path",
    "",
    "  --dev=<DEVICE_PATH>",
    "      Specify device file to connect.",
    "      ; DEVICE_PATH : Device file path",
    "",
    "  --serial=<SERIAL>",
    "      Connect to the camera with this serial number (instead of --dev).",
    "      ; SERIAL : XXXX-XXXX-XXXX-XXXX as --list prints it",
    "",
    "[Cameras of this machine]",
    "",
    "  --list",
    "      List every camera: device file, product, serial, firmware, frame size",
    "      and rate, and whether you can open it (and if not, why).",
    "",
    "  --doctor",
    "      Check what usually keeps a camera from working here (no device, driver",
    "      not bound, udev rule missing, group, busy); one line per finding with its fix.",
    "",
};

// Lines longer than this are read as several option lines.
constexpr size_t kMaxLineCharacters = 8191;

int PrintUsage()
{
    for (const char* line : kUsage) {
        std::fputs(line, stderr);
        std::fputs("\n", stderr);
    }
    return 1;
}

// Opens the camera, runs the options on it and releases it whatever happened.
int RunOnCamera(const korvan::tools::CameraChoice& choice, const std::vector<std::string>& options)
{
    _KrDev* handle = nullptr;
    korvan::tools::OpenFailure failure;
    if (korvan::tools::OpenChosenCamera(choice, &handle, &failure) != KR_STATUS_OK) {
        korvan::tools::ReportOpenFailure(choice, failure);
        return 1;
    }
    const int exitStatus = korvan::tools::RunActions(handle, options);
    KrLib_Release(handle);
    return exitStatus;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Runs the options of a text file, one per line, on the first camera of the device list.
int RunOptionFile(const char* path)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "r"));
    if (!file) {
        std::fprintf(stderr, "***ERROR:Faild to open file %s\n", path);
        return 1;
    }
    std::vector<std::string> options;
    char line[kMaxLineCharacters + 1];
    while (std::fgets(line, sizeof line, file.get())) {
        if (line[0] == '\n' || line[0] == '#')
            continue;
        size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n')
            --length; // only the final newline goes; a carriage return before it stays
        options.emplace_back(line, length);
    }
    if (options.empty()) {
        std::fprintf(stderr, "***ERROR:No options in file %s\n", path);
        return 1;
    }
    return RunOnCamera(korvan::tools::CameraChoice{}, options);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return PrintUsage();

    const char* filePath = nullptr;
    korvan::tools::CameraChoice choice;
    const char* survey = nullptr; // --list or --doctor
    for (int i = 1; i < argc; ++i) {
        if (MatchesOption(argv[i], "--file=")) {
            filePath = argv[i] + std::strlen("--file=");
        } else if (MatchesOption(argv[i], "--dev=")) {
            choice.devicePath = argv[i] + std::strlen("--dev=");
            choice.byDevicePath = true;
        } else if (MatchesOption(argv[i], "--serial=")) {
            if (!korvan::tools::SetSerialChoice(argv[i] + std::strlen("--serial="), choice))
                return 1;
        } else if (std::strcmp(argv[i], "--list") == 0 || std::strcmp(argv[i], "--doctor") == 0) {
            survey = argv[i];
        } else if (MatchesOption(argv[i], "-h") || MatchesOption(argv[i], "--help")) {
            return PrintUsage();
        }
    }
    if (choice.byDevicePath && choice.bySerial) {
        std::fputs("***ERROR:--dev and --serial can not be specified together\n", stderr);
        return 1;
    }
    if (survey) {
        if (argc != 2) {
            std::fprintf(stderr, "***ERROR:%s must be specified without other options\n", survey);
            return 1;
        }
        if (std::strcmp(survey, "--list") == 0)
            return korvan::tools::ListCameras(stdout);
        korvan::tools::DoctorSetup setup;
        setup.vendorId = KORVAN_VENDOR_ID;
        setup.udevRuleDirs.push_back(KORVAN_UDEV_RULES_DIR);
        return korvan::tools::RunDoctor(setup, stdout) == 0 ? 0 : 1;
    }
    if (filePath) {
        if (argc != 2) {
            std::fputs("***ERROR:--file must be specified without other options\n", stderr);
            return 1;
        }
        return RunOptionFile(filePath);
    }
    return RunOnCamera(choice, std::vector<std::string>(argv + 1, argv + argc));
}
