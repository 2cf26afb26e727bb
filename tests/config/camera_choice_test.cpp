// Choosing and listing cameras with KORVANConfig as a user does: --list, --serial= beside --dev=,
// and open failures that name the device file and the fix.
#include "support/double_environment.h"
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using korvan::test::DoubleEnvironment;
using korvan::test::RunTool;
using korvan::test::ToolResult;

// Two cameras of different models, and one whose device file refuses to open.
constexpr const char* kThreeCameras = "camera=0 serial=1,2,3,4 "
                                      "camera=1 product=0x2303 name=\"Wide Camera\" firmware=0x0203 serial=0xABCD,0,0,5 "
                                      "camera=2 serial=9,9,9,9 open_errno=EACCES";

// Runs the KORVANConfig binary as a child process in an environment whose double presents the
// given cameras, and returns its exit code and both output streams.
ToolResult Config(const std::vector<std::string>& args, const std::string& cameras)
{
    return RunTool(KORVAN_KORVANCONFIG_BINARY, args, DoubleEnvironment(cameras));
}

TEST(CameraList, OneLinePerCameraWithItsIdentityAndWhetherItOpens)
{
    // A camera that refuses to open still gets its line, with ? for what only an open device
    // reports and the reason plus the device file's group and mode.
    const ToolResult r = Config({"--list"}, kThreeCameras);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A camera that fails to open is not an error for --list: stderr stays empty and the exit code
    // is 0.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "/dev/video0  2301 Thermal Camera  serial 0001-0002-0003-0004  firmware 1.0  80x60 @ 8.6 fps  access ok\n"
              "/dev/video1  2303 Wide Camera  serial ABCD-0000-0000-0005  firmware 2.3  160x120 @ 8.6 fps  access ok\n"
              "/dev/video2  2301 Thermal Camera  serial ?  firmware ?  ?  no access: permission denied "
              "(group root, mode crw-rw---- (0660))\n");
}

// A device names itself: a product string that sets the terminal's title, clears the screen or rings
// the bell is shown as text, whether the camera opens or only sysfs can be read.
TEST(CameraList, PrintsControlCharactersOfDeviceStringsEscaped)
{
    // In quotes a doubled backslash is one.
    const ToolResult r = Config({"--list"}, "camera=0 name=\"Evil\\\\x1b]0;owned\\\\x07\\\\x1b[2J\\\\x9b\" "
                                            "camera=1 name=\"Evil\\\\x1b]0;owned\\\\x07\" open_errno=EACCES");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Neither ESC nor BEL may reach the terminal raw.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    // Escapes use \x and upper-case hex, and they cover the C1 byte 0x9b as well as C0 controls.
    EXPECT_NE(r.out.find("2301 Evil\\x1B]0;owned\\x07\\x1B[2J\\x9B  serial"), std::string::npos) << r.out;
    // The camera that does not open gets the same escaping for its name.
    EXPECT_NE(r.out.find("/dev/video1  2301 Evil\\x1B]0;owned\\x07  serial ?"), std::string::npos) << r.out;
}

TEST(CameraList, SaysSoWhenThereIsNoCamera)
{
    // An empty camera configuration is still exit 0, and the message points to --doctor.
    const ToolResult r = Config({"--list"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "No camera found (KORVANConfig --doctor tells why)\n");
}

// args are passed to the tool as given, cameras configures the double, and err must match stderr
// exactly.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    const char* cameras;
    int exitCode;
    const char* err;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c)
{
    return out << c.name;
}

// Serials match case-insensitively and print in upper case. A shared serial names both devices. A
// miss also lists cameras that could not be asked. --dev= with an empty path is "device not found"
// and not the first camera.
const ChoiceCase kChoices[] = {
    {"SerialPicksItsCamera", {"--serial=ABCD-0000-0000-0005", "--info"}, kThreeCameras, 0,
     "INFO: LibVersion=1.9.3 FirmwareVersion=2.3 SerialNumber=ABCD-0000-0000-0005\n"},
    {"SerialInLowerCase", {"--info", "--serial=abcd-0000-0000-0005"}, kThreeCameras, 0,
     "INFO: LibVersion=1.9.3 FirmwareVersion=2.3 SerialNumber=ABCD-0000-0000-0005\n"},
    {"SerialSharedByTwo", {"--serial=0007-0000-0000-0000", "--info"},
     "camera=0 serial=7,0,0,0 camera=3 serial=7,0,0,0", 1,
     "***ERROR:2 cameras share serial 0007-0000-0000-0000 (/dev/video0, /dev/video3): choose one with --dev=\n"},
    {"SerialOfNoCameraNamesTheOnesThatDidNotOpen", {"--serial=0009-0009-0009-0009", "--info"}, kThreeCameras, 1,
     "***ERROR:No camera with serial 0009-0009-0009-0009 (KORVANConfig --list shows the serials)\n"
     "***ERROR:/dev/video2 could not be asked for its serial: Permission denied on /dev/video2 (group root, mode "
     "crw-rw---- (0660)): the group may open it but the file refuses; install the udev rule of the kit (see "
     "KORVANConfig --doctor)\n"},
    {"SerialWithoutAnyCamera", {"--serial=0001-0002-0003-0004", "--info"}, "", 1,
     "***ERROR:No camera with serial 0001-0002-0003-0004 (KORVANConfig --list shows the serials)\n"},
    {"DevAndSerialTogether", {"--dev=/dev/video0", "--serial=0001-0002-0003-0004", "--info"}, kThreeCameras, 1,
     "***ERROR:--dev and --serial can not be specified together\n"},
    {"PermissionDeniedOnTheFirstCamera", {"--info"}, "camera=0 open_errno=EACCES", 1,
     "***ERROR:13: V4L2 error (0x0000000D)\n***ERROR:Permission denied on /dev/video0 (group root, mode crw-rw---- "
     "(0660)): the group may open it but the file refuses; install the udev rule of the kit (see KORVANConfig "
     "--doctor)\n"},
    {"BusyNamedDevice", {"--dev=/dev/video4", "--info"}, "camera=4 open_errno=EBUSY", 1,
     "***ERROR:13: V4L2 error (0x00000010)\n"
     "***ERROR:/dev/video4 is busy: another program uses the camera; close it and try again\n"},
    {"EmptyDevicePathIsNoCamera", {"--dev=", "--info"}, kThreeCameras, 1, "***ERROR:3: device not found\n"},
    {"ListWithOthers", {"--list", "--info"}, kThreeCameras, 1, "***ERROR:--list must be specified without other options\n"},
};

class CameraChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CameraChoice, OpensTheChosenCameraOrSaysWhyNot)
{
    const ChoiceCase& c = GetParam();
    const ToolResult r = Config(c.args, c.cameras);
    // Both are EXPECTs, so a wrong message and a wrong exit code are reported together.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Runs, CameraChoice, testing::ValuesIn(kChoices),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

class MalformedSerial : public testing::TestWithParam<const char*> {};

TEST_P(MalformedSerial, IsRefusedBeforeAnyCameraIsOpened)
{
    const std::string serial = GetParam();
    // A camera with a valid serial is present, so the refusal can only come from the text's form,
    // with the same message for every form.
    const ToolResult r = Config({"--serial=" + serial, "--info"}, "camera=0 serial=1,2,3,4");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "***ERROR:Malformed serial '" + serial +
                         "': expected four groups of four hexadecimal digits, as KORVANConfig --list prints it "
                         "(0123-4567-89AB-CDEF)\n");
}

// Covers empty text, three groups, a five-digit group, a three-digit group, underscores, a non-hex
// digit, a trailing or leading dash and a single digit.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedSerial,
                         testing::Values("", "0001-0002-0003", "0001-0002-0003-00040", "001-0002-0003-0004",
                                         "0001_0002_0003_0004", "000G-0002-0003-0004", "0001-0002-0003-0004-",
                                         "-0001-0002-0003-0004", "1"));

} // namespace
