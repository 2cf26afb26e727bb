// KORVANConfig --doctor: what usually keeps a camera from showing up or opening.
#include "doctor.h"

#include "camera_choice.h"
#include "device_access.h"

#include "korvan.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvan::tools {
namespace {

// The fix given both for a device file you cannot open and for a missing rule.
constexpr const char* kRuleFix = "install the kit's udev rule (cmake --install puts it in place; or copy "
                                 "udev/70-korvan-cameras.rules to /etc/udev/rules.d/), then run "
                                 "'sudo udevadm control --reload-rules && sudo udevadm trigger' and replug";

std::string Hex4(unsigned value)
{
    char text[8];
    // Masked to 16 bits so the text is always four hex digits, in lower case to match the squeezed
    // rule lines.
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

std::string FirstLine(const std::string& path)
{
    std::string line;
    // A missing file gives an empty line.
    std::getline(std::ifstream(path), line);
    return line;
}

std::vector<std::string> DirectoryEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
}

// Lower case, blanks removed: the vendor match reads the same however the rule is spaced.
std::string Squeezed(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A rules file that matches the maker's vendor ID, or "".
std::string FindUdevRule(const DoctorSetup& setup)
{
    // With vendor 0x1a2b this looks for attrs{idvendor}=="1a2b", so a line with ATTRS{idVendor} ==
    // "1A2B" also matches once squeezed.
    const std::string wanted = "attrs{idvendor}==\"" + Hex4(setup.vendorId) + "\"";
    for (const std::string& dir : setup.udevRuleDirs) {
        for (const std::string& name : DirectoryEntries(dir)) {
            // Only files whose names end in ".rules" are read.
            if (name.size() < 6 || name.compare(name.size() - 6, 6, ".rules") != 0)
                continue;
            std::ifstream in(dir + "/" + name);
            for (std::string line; std::getline(in, line);)
                if (line.find('#') != 0 && Squeezed(line).find(wanted) != std::string::npos)
                    return dir + "/" + name;
        }
    }
    return "";
}

// USB devices of the maker in sysfs, as "1-2 (product 2301)".
std::vector<std::string> MakerUsbDevices(const DoctorSetup& setup)
{
    std::vector<std::string> found;
    for (const std::string& name : DirectoryEntries(setup.usbDevicesDir)) {
        const std::string dir = setup.usbDevicesDir + "/" + name;
        unsigned vendor = 0;
        // idVendor is read as hex; an entry without an idVendor file fails sscanf and is skipped,
        // as is any other vendor.
        if (std::sscanf(FirstLine(dir + "/idVendor").c_str(), "%x", &vendor) != 1 || vendor != setup.vendorId)
            continue;
        found.push_back(name + " (product " + FirstLine(dir + "/idProduct") + ")");
    }
    return found;
}

class Findings {
public:
    // Prints each problem with its fix and counts them; the count becomes the result of RunDoctor.
    explicit Findings(FILE* out) : out_(out) {}
    void Problem(const std::string& what, const std::string& fix)
    {
        std::fprintf(out_, "PROBLEM: %s: %s\n", what.c_str(), fix.c_str());
        ++count_;
    }
    int count() const { return count_; }

private:
    FILE* out_;
    int count_ = 0;
};

void CheckCamera(const SurveyEntry& entry, Findings& findings)
{
    // A camera that opened has nothing to report.
    if (entry.handle)
        return;
    const char* path = entry.devicePath.c_str();
    const int error = static_cast<int>(entry.hostError);
    if (error == EACCES || error == EPERM) {
        const DeviceFileMode file = ReadDeviceFileMode(path);
        const std::string what = entry.devicePath + " (group " + file.group + ", mode " + DescribeMode(file.mode) +
                                 ") cannot be opened by you";
        // When the file's group is unknown, or you are already in it, only the rule is offered as
        // the fix.
        if (file.known && !file.userInGroup)
            findings.Problem(what + "; you are not in group " + file.group,
                             "join it (sudo usermod -aG " + file.group + " $USER, then log in again) or " + kRuleFix);
        else
            findings.Problem(what, kRuleFix);
    } else if (error == EBUSY) {
        const std::string holder = FindHolder(path);
        findings.Problem(entry.devicePath + " is busy" + (holder.empty() ? "" : ", held by process " + holder),
                         "close the program that uses the camera");
    } else {
        std::string what = entry.devicePath + " cannot be opened: " + KrLib_GetErrorMessage(entry.status);
        if (error != 0)
            what += std::string(" (") + std::strerror(error) + ")";
        findings.Problem(what, "replug the camera; if it persists, update its firmware");
    }
}

} // namespace

int RunDoctor(const DoctorSetup& setup, FILE* out)
{
    Findings findings(out);
    std::vector<SurveyEntry> survey = SurveyCameras();
    int ready = 0;
    for (const SurveyEntry& entry : survey) {
        CheckCamera(entry, findings);
        // Counts the cameras that opened, for the closing line when no problem is found.
        ready += entry.handle ? 1 : 0;
    }
    ReleaseSurvey(survey);

    // With no video device, sysfs tells a camera that is not plugged in apart from one the driver
    // has not bound.
    if (survey.empty()) {
        const std::vector<std::string> usb = MakerUsbDevices(setup);
        if (usb.empty()) {
            findings.Problem("no camera of the maker (USB vendor " + Hex4(setup.vendorId) + ") is connected",
                             "plug it in; try another cable or port");
        }
        for (const std::string& device : usb)
            findings.Problem("USB device " + device + " of the maker is connected but has no video device",
                             "the video driver is not bound to it: load it (sudo modprobe uvcvideo) or replug the "
                             "camera");
    }
    // The rule is checked even when every camera opened, since a missing rule is reported on its
    // own.
    if (FindUdevRule(setup).empty())
        findings.Problem("no udev rule for the maker's cameras (USB vendor " + Hex4(setup.vendorId) + ")", kRuleFix);

    if (findings.count() == 0)
        std::fprintf(out, "No problem found: %d camera(s) ready (KORVANConfig --list shows them)\n", ready);
    else
        std::fprintf(out, "%d problem(s) found\n", findings.count());
    // Returns the number of problems, 0 when none was found.
    return findings.count();
}

} // namespace korvan::tools
