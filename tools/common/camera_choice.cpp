// Choosing the camera a tool works on, and the survey of the maker's cameras.
#include "camera_choice.h"

#include "device_access.h"
#include "error_report.h"

#include <cctype>
#include <cstdio>

namespace korvan::tools {
namespace {

// The survey tries /dev/video0 up to and including /dev/video31, which is 32 device files.
constexpr int kMaxVideoIndex = 31;

std::string VideoPath(int index)
{
    return "/dev/video" + std::to_string(index);
}

bool IsHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// Each of the four groups must be exactly four hex digits, with a dash after each of the first
// three and nothing after the last. Group 0 fills the low 16 bits, so "0001-0000-0000-0000" reads
// as 1. *serial is written only on success. A short text stops at its terminator, because '\0' is
// not a hex digit.
bool ParseSerial(const char* text, uint64_t* serial)
{
    if (!text)
        return false;
    uint64_t value = 0;
    for (int group = 0; group < 4; ++group) {
        unsigned word = 0;
        for (int digit = 0; digit < 4; ++digit, ++text) {
            if (!IsHex(*text))
                return false;
            // Letters are lowered first, so 'B' and 'b' both give 11.
            word = word * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*text))
                                                          ? *text - '0'
                                                          : std::tolower(static_cast<unsigned char>(*text)) - 'a' + 10);
        }
        // For "0001-0000-0000-00FF", group 3 gives 0xFF shifted by 48, which makes
        // 0x00FF000000000001.
        value |= static_cast<uint64_t>(word) << (16 * group);
        // After group 3 no dash is consumed, so text points just past the last digit, and that
        // position is checked below.
        if (group < 3 && *text++ != '-')
            return false;
    }
    if (*text != '\0')
        return false;
    *serial = value;
    return true;
}

std::string FormatSerial(uint64_t serial)
{
    char text[24];
    // Words are printed low word first in upper case, the order ParseSerial reads, so
    // FormatSerial(1) gives "0001-0000-0000-0000". The 19 characters and the terminator fit in the
    // 24-byte buffer.
    std::snprintf(text, sizeof text, "%04X-%04X-%04X-%04X", static_cast<unsigned>(serial & 0xFFFF),
                  static_cast<unsigned>((serial >> 16) & 0xFFFF), static_cast<unsigned>((serial >> 32) & 0xFFFF),
                  static_cast<unsigned>(serial >> 48));
    return text;
}

// Only device files that report KR_STATUS_DEVICE_NOT_FOUND are dropped. Any other failed open
// stays in the list with its status and hostError for the report. Open handles belong to the
// caller until ReleaseSurvey.
std::vector<SurveyEntry> SurveyCameras()
{
    std::vector<SurveyEntry> entries;
    for (int index = 0; index <= kMaxVideoIndex; ++index) {
        SurveyEntry entry;
        entry.devicePath = VideoPath(index);
        entry.status = KrLib_GetDeviceByDeviceFile(entry.devicePath.c_str(), &entry.handle, &entry.hostError);
        // 3: no such file, or not a camera of the maker.
        if (entry.status == KR_STATUS_DEVICE_NOT_FOUND)
            continue;
        entries.push_back(entry);
    }
    return entries;
}

// Each handle is nulled after release, so a second call, or an entry whose handle was moved out,
// releases nothing twice.
void ReleaseSurvey(std::vector<SurveyEntry>& entries)
{
    for (SurveyEntry& entry : entries) {
        if (entry.handle)
            KrLib_Release(entry.handle);
        entry.handle = nullptr;
    }
}

// A device path opens that file directly, with no survey. Otherwise every camera is surveyed, and
// the first opened camera is chosen, or the first whose serial matches. On success *failure is
// back to its defaults.
unsigned int OpenChosenCamera(const CameraChoice& choice, _KrDev** handle, OpenFailure* failure)
{
    *failure = OpenFailure{};
    if (choice.byDevicePath) {
        // The path is kept so that ReportOpenFailure can explain a failed open of that file.
        failure->devicePath = choice.devicePath;
        failure->status = KrLib_GetDeviceByDeviceFile(choice.devicePath.c_str(), handle, &failure->hostError);
        return failure->status;
    }

    std::vector<SurveyEntry> survey = SurveyCameras();
    SurveyEntry* chosen = nullptr;
    for (SurveyEntry& entry : survey) {
        // An entry that failed to open has no serial to compare. For a serial choice it is one of
        // the cameras that might have been the one.
        if (!entry.handle) {
            failure->unopened.push_back(entry);
            continue;
        }
        // Only a serial choice fills `sharing`, so its size counts the matches. Two cameras with
        // the same serial give 2, and the test below then refuses both.
        if (choice.bySerial && KrLib_GetSerialNumberAsUINT64(entry.handle) != choice.serial)
            continue;
        if (choice.bySerial)
            failure->sharing.push_back(entry.devicePath);
        // Later matches are not chosen and are released with the survey.
        if (!chosen)
            chosen = &entry;
    }
    // The handle is moved out and nulled, so that ReleaseSurvey leaves it open. Without a serial,
    // `sharing` is empty and passes.
    if (chosen && failure->sharing.size() <= 1) {
        *handle = chosen->handle;
        chosen->handle = nullptr;
        ReleaseSurvey(survey);
        *failure = OpenFailure{};
        return KR_STATUS_OK;
    }
    // On every failure path all opened handles are released, including a chosen one whose serial
    // is shared. Entries copied into `unopened` had no handle.
    ReleaseSurvey(survey);
    // Only without a serial, and with nothing opened: the first failing file explains the failure.
    // A serial miss, a shared serial, or no camera file at all falls through to
    // KR_STATUS_DEVICE_NOT_FOUND.
    if (!chosen && !choice.bySerial && !failure->unopened.empty()) {
        // No camera opened: the first one that failed tells why.
        const SurveyEntry& first = failure->unopened.front();
        failure->status = first.status;
        failure->hostError = first.hostError;
        failure->devicePath = first.devicePath;
        return failure->status;
    }
    failure->status = KR_STATUS_DEVICE_NOT_FOUND;
    return failure->status;
}

// The cases are tried in order. A shared serial comes first, then a serial that was not found
// (with the cameras that could not be asked), and then the plain status with an explanation of the
// device file.
void ReportOpenFailure(const CameraChoice& choice, const OpenFailure& failure)
{
    if (choice.bySerial && failure.sharing.size() > 1) {
        std::string paths;
        for (const std::string& path : failure.sharing)
            paths += (paths.empty() ? "" : ", ") + path;
        std::fprintf(stderr, "***ERROR:%zu cameras share serial %s (%s): choose one with --dev=\n",
                     failure.sharing.size(), FormatSerial(choice.serial).c_str(), paths.c_str());
        return;
    }
    if (choice.bySerial) {
        std::fprintf(stderr, "***ERROR:No camera with serial %s (KORVANConfig --list shows the serials)\n",
                     FormatSerial(choice.serial).c_str());
        for (const SurveyEntry& entry : failure.unopened) {
            // ExplainOpenFailure has text only for permission and busy errors. Otherwise the
            // library's message for the entry's status is printed.
            const std::string why = ExplainOpenFailure(entry.devicePath.c_str(), static_cast<int>(entry.hostError));
            std::fprintf(stderr, "***ERROR:%s could not be asked for its serial: %s\n", entry.devicePath.c_str(),
                         why.empty() ? KrLib_GetErrorMessage(entry.status) : why.c_str());
        }
        return;
    }
    // devicePath is empty when nothing was found at all, so then only the status line is printed.
    ReportStatus(failure.status, failure.hostError);
    if (!failure.devicePath.empty()) {
        const std::string why = ExplainOpenFailure(failure.devicePath.c_str(), static_cast<int>(failure.hostError));
        if (!why.empty())
            std::fprintf(stderr, "***ERROR:%s\n", why.c_str());
    }
}

// A malformed serial leaves `choice` wholly unchanged, because ParseSerial writes only on success
// and bySerial is set only after it.
bool SetSerialChoice(const char* text, CameraChoice& choice)
{
    if (!ParseSerial(text, &choice.serial)) {
        std::fprintf(stderr, "***ERROR:Malformed serial '%s': expected four groups of four hexadecimal digits, "
                             "as KORVANConfig --list prints it (0123-4567-89AB-CDEF)\n",
                     text);
        return false;
    }
    choice.bySerial = true;
    return true;
}

} // namespace korvan::tools
