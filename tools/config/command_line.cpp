// The KORVANConfig command line: the options to run, or an option file, and the camera to run them on.
#include "command_line.h"

#include "option_text.h"

#include <cstdio>
#include <cstring>

namespace korvan::tools {
namespace {

// Printed by PrintUsage to standard error, one element per line; the empty strings give the blank
// lines.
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

int PrintUsage()
{
    for (const char* line : kUsage) {
        std::fputs(line, stderr);
        std::fputs("\n", stderr);
    }
    // Returns 1 so a caller can hand it straight back as the exit status.
    return 1;
}

} // namespace

int ParseCommandLine(int argc, char** argv, ConfigCommand& command)
{
    // Running with no arguments shows the usage and fails.
    if (argc < 2)
        return PrintUsage();
    // This pass only picks out what decides where the options come from and which camera is used;
    // every other argument is checked later, when it runs.
    for (int i = 1; i < argc; ++i) {
        if (MatchesOption(argv[i], "--file=")) {
            // A later --file replaces an earlier one; the path points into argv and is not copied.
            command.filePath = argv[i] + std::strlen("--file=");
        } else if (MatchesOption(argv[i], "--dev=")) {
            command.choice.devicePath = argv[i] + std::strlen("--dev=");
            command.choice.byDevicePath = true;
        } else if (MatchesOption(argv[i], "--serial=")) {
            // A serial that SetSerialChoice rejects ends parsing with status 1.
            if (!SetSerialChoice(argv[i] + std::strlen("--serial="), command.choice))
                return 1;
        } else if (std::strcmp(argv[i], "--list") == 0 || std::strcmp(argv[i], "--doctor") == 0) {
            // The last of --list and --doctor wins; survey points at argv's own text, which the
            // error line below prints.
            command.survey = argv[i];
        } else if (MatchesOption(argv[i], "-h") || MatchesOption(argv[i], "--help")) {
            // Help ends parsing at once, even after options that were already read.
            return PrintUsage();
        }
    }
    if (command.choice.byDevicePath && command.choice.bySerial) {
        std::fputs("***ERROR:--dev and --serial can not be specified together\n", stderr);
        return 1;
    }
    if (command.survey) {
        // An argc of 2 means the survey option is the only argument, so "--list --dev=/dev/video0"
        // fails here.
        if (argc != 2) {
            std::fprintf(stderr, "***ERROR:%s must be specified without other options\n", command.survey);
            return 1;
        }
        return -1;
    }
    if (command.filePath) {
        // The file's options cannot be mixed with options on the command line, including --dev and
        // --serial.
        if (argc != 2) {
            std::fputs("***ERROR:--file must be specified without other options\n", stderr);
            return 1;
        }
        return -1;
    }
    // Every argument goes into options, --dev= and --serial= too; RunOne passes over those two.
    command.options.assign(argv + 1, argv + argc);
    // -1 tells the caller to go on with the options.
    return -1;
}

} // namespace korvan::tools
