// KORVANConfig: sends sensor commands and configuration to a camera and shows its information.
#include "camera_choice.h"
#include "camera_list.h"
#include "command_line.h"
#include "config_actions.h"
#include "doctor.h"
#include "error_report.h"
#include "option_file.h"
#include "option_text.h"
#include "standard_streams.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

int Run(int argc, char** argv)
{
    korvan::tools::ConfigCommand command;
    int status = korvan::tools::ParseCommandLine(argc, argv, command);
    if (status >= 0)
        return status;
    if (command.survey) {
        if (std::strcmp(command.survey, "--list") == 0)
            return korvan::tools::ListCameras(stdout);
        korvan::tools::DoctorSetup setup;
        setup.vendorId = KORVAN_VENDOR_ID;
        setup.udevRuleDirs.push_back(KORVAN_UDEV_RULES_DIR);
        return korvan::tools::RunDoctor(setup, stdout) == 0 ? 0 : 1;
    }
    // The options of a file run on the first camera of the device list.
    if (command.filePath && (status = korvan::tools::ReadOptionFile(command.filePath, command.options)) >= 0)
        return status;
    return RunOnCamera(command.filePath ? korvan::tools::CameraChoice{} : command.choice, command.options);
}

} // namespace

int main(int argc, char** argv)
{
    return korvan::tools::FinishStandardStreams(Run(argc, argv));
}
