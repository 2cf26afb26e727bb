// KORVANConfig: sends sensor commands and configuration to a camera and shows its information.
#include "config_actions.h"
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
int RunOnCamera(const char* devicePath, const std::vector<std::string>& options)
{
    _KrDev* handle = nullptr;
    unsigned int hostError = 0;
    const unsigned int status = korvan::tools::OpenCamera(devicePath, &handle, &hostError);
    if (status != KR_STATUS_OK) {
        korvan::tools::ReportStatus(status, hostError);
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
    return RunOnCamera(nullptr, options);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return PrintUsage();

    const char* filePath = nullptr;
    const char* devicePath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (MatchesOption(argv[i], "--file="))
            filePath = argv[i] + std::strlen("--file=");
        else if (MatchesOption(argv[i], "--dev="))
            devicePath = argv[i] + std::strlen("--dev=");
        else if (MatchesOption(argv[i], "-h") || MatchesOption(argv[i], "--help"))
            return PrintUsage();
    }
    if (filePath) {
        if (argc != 2) {
            std::fputs("***ERROR:--file must be specified without other options\n", stderr);
            return 1;
        }
        return RunOptionFile(filePath);
    }
    return RunOnCamera(devicePath, std::vector<std::string>(argv + 1, argv + argc));
}
