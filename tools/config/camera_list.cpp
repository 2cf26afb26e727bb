// KORVANConfig --list: one line per camera of the maker, whether it can be opened or not.
#include "camera_list.h"

#include "device_access.h"
#include "device_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace korvan::tools {
namespace {

// Capture setup needs a frame callback; this one does nothing, since capture is set up only to
// read the frame rate and is released right after.
void IgnoreFrame(_KrDev*, unsigned char*, unsigned int, void*) {}

// The product ID and name sysfs shows for a camera that could not be opened.
std::string SysfsProduct(const std::string& devicePath)
{
    // From "/dev/video2" this builds "/sys/class/video4linux/video2/device/../", the USB device
    // above the video interface, where idProduct and product are read; a path without '/' is used
    // whole.
    const std::string base = "/sys/class/video4linux/" + devicePath.substr(devicePath.rfind('/') + 1) + "/device/../";
    std::string product;
    std::string name;
    std::getline(std::ifstream(base + "idProduct"), product);
    std::getline(std::ifstream(base + "product"), name);
    if (product.empty())
        return "????";
    return product + (name.empty() ? "" : " " + name);
}

std::string AccessText(const SurveyEntry& entry)
{
    if (entry.handle)
        return "access ok";
    // hostError is the system error of the failed open; permission and busy errors get their own
    // explanation instead of the library's message.
    const int error = static_cast<int>(entry.hostError);
    if (error == EACCES || error == EPERM) {
        const DeviceFileMode file = ReadDeviceFileMode(entry.devicePath.c_str());
        // Without the device file's group and mode, only the bare reason can be given.
        if (!file.known)
            return "no access: permission denied";
        return "no access: permission denied (group " + file.group + ", mode " + DescribeMode(file.mode) +
               (file.userInGroup ? ")" : "; you are not in the group)");
    }
    if (error == EBUSY) {
        const std::string holder = FindHolder(entry.devicePath.c_str());
        return holder.empty() ? "no access: busy" : "no access: busy, held by process " + holder;
    }
    // Any other failure shows the library's message for the status, with the system error's text
    // added when there is one.
    std::string text = std::string("no access: ") + KrLib_GetErrorMessage(entry.status);
    if (error != 0)
        text += std::string(" (") + std::strerror(error) + ")";
    return text;
}

} // namespace

std::string DescribeCamera(const SurveyEntry& entry)
{
    char text[512];
    _KrDev* handle = entry.handle;
    if (!handle) {
        std::snprintf(text, sizeof text, "%s  %s  serial ?  firmware ?  ?  %s", entry.devicePath.c_str(),
                      PrintableDeviceText(SysfsProduct(entry.devicePath)).c_str(), AccessText(entry).c_str());
        return text;
    }
    char name[256] = {};
    KrLib_GetDeviceName(handle, name, sizeof name);
    // The rate the camera streams at by default; setting capture up asks for nothing from the camera.
    double rate = 0;
    // The rate stays 0 and prints as 0.0 fps when setup fails or the denominator is 0, so no
    // division by zero happens.
    if (KrLib_CaptureSetup(handle, 0, IgnoreFrame, nullptr) == KR_STATUS_OK &&
        KrLib_GetFrameRateDenominator(handle) != 0)
        rate = static_cast<double>(KrLib_GetFrameRateNumerator(handle)) / KrLib_GetFrameRateDenominator(handle);
    // Called whether or not setup succeeded.
    KrLib_CaptureRelease(handle);
    // The high byte and low byte print separately: 0x0203 shows as firmware 2.3.
    const unsigned firmware = KrLib_GetFirmwareVersion(handle);
    // snprintf cuts a line longer than 511 characters instead of writing past text.
    std::snprintf(text, sizeof text, "%s  %04X %s  serial %s  firmware %u.%u  %ux%u @ %.1f fps  %s",
                  entry.devicePath.c_str(), KrLib_GetProductID(handle), PrintableDeviceText(name).c_str(),
                  FormatSerial(KrLib_GetSerialNumberAsUINT64(handle)).c_str(), firmware >> 8, firmware & 255,
                  KrLib_GetFrameWidth(handle), KrLib_GetFrameHeight(handle), rate, AccessText(entry).c_str());
    return text;
}

int ListCameras(FILE* out)
{
    std::vector<SurveyEntry> survey = SurveyCameras();
    for (const SurveyEntry& entry : survey)
        std::fprintf(out, "%s\n", DescribeCamera(entry).c_str());
    if (survey.empty())
        std::fputs("No camera found (KORVANConfig --doctor tells why)\n", out);
    // The handles are released only after every line is printed, since DescribeCamera reads from
    // them.
    ReleaseSurvey(survey);
    // Always 0: a camera that cannot be opened is reported in its own line, not through the exit
    // status.
    return 0;
}

} // namespace korvan::tools
