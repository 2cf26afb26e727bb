// KORVANConfig --doctor's checks, run in-process against the camera double with a made-up USB
// device tree and udev rule directory.
#include "doctor.h"

#include "double/camera_double.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvan::testing::CameraDouble;

// Drives RunDoctor in-process against the camera double, with a fake sysfs USB tree and udev rule
// directories built under a temporary root, and compares everything it prints. Each case
// configures the double's cameras. It may also add a USB device with the vendor ID, or a matching
// rule in a layout different from the kit's. DoctorSetup is then pointed at those directories. The
// returned problem count must equal the printed lines minus the closing summary line. kVendor is
// the build's vendor ID, printed as four lowercase hex digits.
constexpr unsigned kVendor = KORVAN_VENDOR_ID;

struct DoctorCase {
    const char* name;
    const char* cameras;
    bool usbDevice;  // a USB device of the maker is in sysfs
    bool rule;       // the udev rule is installed
    std::vector<std::string> lines; // what it prints, {vendor} standing for the vendor ID
};

std::ostream& operator<<(std::ostream& out, const DoctorCase& c)
{
    return out << c.name;
}

// The last line of each case is the summary, so AllWell's single line means zero problems. In
// PermissionDenied only camera 0 fails to open, so only it is reported.
const DoctorCase kCases[] = {
    {"NothingThere", "", false, false,
     {"PROBLEM: no camera of the maker (USB vendor {vendor}) is connected: plug it in; try another cable or port",
      "PROBLEM: no udev rule for the maker's cameras (USB vendor {vendor}): {fix}", "2 problem(s) found"}},
    {"DriverNotBound", "", true, true,
     {"PROBLEM: USB device 1-4 (product 2301) of the maker is connected but has no video device: the video driver "
      "is not bound to it: load it (sudo modprobe uvcvideo) or replug the camera",
      "1 problem(s) found"}},
    {"PermissionDenied", "camera=0 open_errno=EACCES camera=1", false, true,
     {"PROBLEM: /dev/video0 (group root, mode crw-rw---- (0660)) cannot be opened by you: {fix}",
      "1 problem(s) found"}},
    {"Busy", "camera=2 open_errno=EBUSY", false, true,
     {"PROBLEM: /dev/video2 is busy: close the program that uses the camera", "1 problem(s) found"}},
    {"AllWell", "camera=0 camera=1", true, true, {"No problem found: 2 camera(s) ready (KORVANConfig --list shows them)"}},
};

std::string Expand(std::string line)
{
    // Eight bytes hold four hex digits and the terminator, formatted the same way as in the test
    // body.
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "%04x", kVendor);
    const std::string fix = "install the kit's udev rule (cmake --install puts it in place; or copy "
                            "udev/70-korvan-cameras.rules to /etc/udev/rules.d/), then run "
                            "'sudo udevadm control --reload-rules && sudo udevadm trigger' and replug";
    // 8 and 5 are the placeholder lengths; each loop repeats until no occurrence is left.
    for (size_t at; (at = line.find("{vendor}")) != std::string::npos;)
        line.replace(at, 8, vendor);
    for (size_t at; (at = line.find("{fix}")) != std::string::npos;)
        line.replace(at, 5, fix);
    return line;
}

class Doctor : public testing::TestWithParam<DoctorCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CameraDouble::Loaded());
        // The process id keeps parallel runs apart, and remove_all clears whatever an earlier
        // aborted run left behind.
        root_ = fs::path(testing::TempDir()) / ("doctor_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "usb" / "usb1"); // a hub of another vendor
        std::ofstream(root_ / "usb" / "usb1" / "idVendor") << "1d6b\n";
        fs::create_directories(root_ / "rules");
        // A rule for another vendor must not count as the maker's rule.
        std::ofstream(root_ / "rules" / "60-other.rules") << "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"1d6b\"\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_P(Doctor, FindsWhatKeepsTheCameraAwayAndSaysTheFix)
{
    const DoctorCase& c = GetParam();
    CameraDouble::Configure(c.cameras);
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "%04x", kVendor);
    if (c.usbDevice) {
        fs::create_directories(root_ / "usb" / "1-4");
        std::ofstream(root_ / "usb" / "1-4" / "idVendor") << vendor << "\n";
        std::ofstream(root_ / "usb" / "1-4" / "idProduct") << "2301\n";
    }
    if (c.rule) // spaced and cased differently from the kit's own
        std::ofstream(root_ / "rules" / "99-cams.rules")
            << "# cameras\nSUBSYSTEM==\"video4linux\",  ATTRS{idVendor} == \"" << fs::path(vendor).string()
            << "\", MODE=\"0666\"\n";

    korvan::tools::DoctorSetup setup;
    setup.vendorId = kVendor;
    setup.usbDevicesDir = (root_ / "usb").string();
    // The second directory is never created, so the doctor has to pass over a rule directory that
    // does not exist.
    setup.udevRuleDirs = {(root_ / "rules").string(), (root_ / "missing").string()};
    char* text = nullptr;
    size_t size = 0;
    // open_memstream collects the report in memory; text and size are final only after fclose,
    // which therefore comes before building the string.
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    const int problems = korvan::tools::RunDoctor(setup, out);
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);

    std::string expected;
    for (const std::string& line : c.lines)
        expected += Expand(line) + "\n";
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(problems, static_cast<int>(c.lines.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Machines, Doctor, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DoctorCase>& info) { return std::string(info.param.name); });

} // namespace
