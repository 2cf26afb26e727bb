// The KORVANConfig command line: the options to run, or an option file, and the camera to run them on.
#ifndef KORVAN_TOOLS_CONFIG_COMMAND_LINE_H
#define KORVAN_TOOLS_CONFIG_COMMAND_LINE_H

#include "camera_choice.h"

#include <string>
#include <vector>

namespace korvan::tools {

struct ConfigCommand {
    const char* filePath = nullptr;   // --file: the options come from this file
    CameraChoice choice;              // --dev or --serial: this camera instead of the first of the list
    const char* survey = nullptr;     // --list or --doctor
    std::vector<std::string> options; // the options to run, in order (empty with --file)
};

// Reads the arguments into `command`. Returns -1 to go on, or the exit status after printing the
// usage text or an error line.
int ParseCommandLine(int argc, char** argv, ConfigCommand& command);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CONFIG_COMMAND_LINE_H
