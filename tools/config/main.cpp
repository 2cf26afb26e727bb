// KORVANConfig: sends sensor commands and configuration to a camera and shows its information.
#include "command_line.h"
#include "config_actions.h"
#include "error_report.h"
#include "option_file.h"
#include "option_text.h"
#include "standard_streams.h"

namespace {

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

int Run(int argc, char** argv)
{
    korvan::tools::ConfigCommand command;
    int status = korvan::tools::ParseCommandLine(argc, argv, command);
    if (status >= 0)
        return status;
    // The options of a file run on the first camera of the device list.
    if (command.filePath && (status = korvan::tools::ReadOptionFile(command.filePath, command.options)) >= 0)
        return status;
    return RunOnCamera(command.filePath ? nullptr : command.devicePath, command.options);
}

} // namespace

int main(int argc, char** argv)
{
    return korvan::tools::FinishStandardStreams(Run(argc, argv));
}
