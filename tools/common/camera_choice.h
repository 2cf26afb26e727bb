// Choosing the camera a tool works on: by device file, by serial number, or the first one found;
// and the survey of every camera of the maker behind the device files, openable or not.
#ifndef KORVAN_TOOLS_CAMERA_CHOICE_H
#define KORVAN_TOOLS_CAMERA_CHOICE_H

#include "korvan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::tools {

// Reads a serial as the tools print it: four groups of four hexadecimal digits, word 0 first
// ("0001-0000-0000-0000"). False for anything else.
bool ParseSerial(const char* text, uint64_t* serial);
std::string FormatSerial(uint64_t serial);

// One device file of the maker. Either `handle` is open (the caller owns it), or `status` and
// `hostError` say why it could not be opened.
struct SurveyEntry {
    std::string devicePath;
    _KrDev* handle = nullptr;
    unsigned int status = KR_STATUS_OK;
    unsigned int hostError = 0;
};

// Tries every /dev/videoN (N 0 to 31) that sysfs shows as a camera of the maker.
std::vector<SurveyEntry> SurveyCameras();
void ReleaseSurvey(std::vector<SurveyEntry>& entries);

// How the command line chose the camera: a device file, or a serial, or neither (the first camera).
struct CameraChoice {
    bool byDevicePath = false;
    std::string devicePath;
    bool bySerial = false;
    uint64_t serial = 0;
};

// Why no camera was opened, for ReportOpenFailure.
struct OpenFailure {
    unsigned int status = KR_STATUS_OK;
    unsigned int hostError = 0;
    std::string devicePath;             // the device file that failed to open, if one did
    std::vector<std::string> sharing;   // the device files of cameras that share the serial
    std::vector<SurveyEntry> unopened;  // by serial: cameras that could not be asked for theirs
};

// Opens the chosen camera. On failure returns the status (3 for no camera of that serial or for
// several, with `failure` saying which) and prints nothing, so that a caller may try again.
unsigned int OpenChosenCamera(const CameraChoice& choice, _KrDev** handle, OpenFailure* failure);

// Prints the "***ERROR:" lines of a failed OpenChosenCamera: the status, and where it helps the
// device file, its group and mode, or the process holding it, and the fix.
void ReportOpenFailure(const CameraChoice& choice, const OpenFailure& failure);

// Reads a "--serial=" value into `choice`; prints the error and returns false when it is malformed.
bool SetSerialChoice(const char* text, CameraChoice& choice);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_CAMERA_CHOICE_H
