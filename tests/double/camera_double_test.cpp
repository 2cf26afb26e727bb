// The camera double's own set-up: configuration from the environment, as tool tests use it in child
// processes, and refusal of a bad configuration.
#include "double/camera_double.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using korvan::testing::CameraDouble;

// exitCode is the shell's exit status, 128 plus the signal number if it was killed, or -1 if popen
// failed.
struct ChildResult {
    int exitCode;
    std::string output;
};

// Runs a shell command in a child that inherits the preloaded double; leak checks are off there,
// because the shell is not ours.
ChildResult RunChild(const std::string& environment, const std::string& script)
{
    // The script is wrapped in single quotes, so it must contain none itself; 2>&1 captures the
    // double's own error message too.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + environment + " sh -c '" + script + "' 2>&1";
    ChildResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe))
        result.output += chunk;
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(CameraDoubleSetup, ReadsItsCamerasFromTheEnvironment)
{
    ASSERT_TRUE(CameraDouble::Loaded());
    // The process id in the name keeps concurrent test runs from sharing the file.
    const std::string file = ::testing::TempDir() + "korvan_double_config_" + std::to_string(getpid());
    // The temporary stream is flushed and closed at the end of this statement, before any child
    // reads the file.
    std::ofstream(file) << "# a camera at index 3\ncamera=3 name=\"Env Camera\" product=0x2302\n";

    // The leading '@' makes the double read its configuration from the file; only video3 should
    // exist, and its sysfs parent gives the name and the product ID in hex without 0x.
    ChildResult fromFile = RunChild("KORVAN_DOUBLE_CONFIG=@" + file,
                                    "test -c /dev/video3 && ! test -e /dev/video0 && "
                                    "cat /sys/class/video4linux/video3/device/..//product "
                                    "/sys/class/video4linux/video3/device/../idProduct");
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.output;
    EXPECT_EQ(fromFile.output, "Env Camera\n2302\n");

    // Camera 2 has sysfs=0, so its device file exists but its sysfs identity does not.
    ChildResult inlineText = RunChild("KORVAN_DOUBLE_CONFIG=\"camera=1;camera=2 sysfs=0\"",
                                      "test -e /dev/video1 && test -e /dev/video2 && "
                                      "! test -e /sys/class/video4linux/video2/device/../idVendor");
    EXPECT_EQ(inlineText.exitCode, 0) << inlineText.output;
    std::remove(file.c_str());
}

TEST(CameraDoubleSetup, RefusesABadConfiguration)
{
    ASSERT_TRUE(CameraDouble::Loaded());
    // Index 32 is outside 0 to 31, so the double aborts while loading in the child and prints the
    // message checked below.
    ChildResult child = RunChild("KORVAN_DOUBLE_CONFIG=camera=32", "test -e /dev/video0");
    EXPECT_NE(child.exitCode, 0);
    EXPECT_NE(child.output.find("camera double: KORVAN_DOUBLE_CONFIG: bad camera index"), std::string::npos)
        << child.output;

    // Each text is refused: a key the double rejects, a key before any camera=, an unknown answer,
    // a serial with only two words, and an unclosed quote.
    for (const char* bad : {"camera=0 bogus=1", "product=0x2301", "camera=0 answers=later", "camera=0 serial=1,2",
                            "camera=0 name=\"open"})
        EXPECT_THROW(CameraDouble::Configure(bad), std::runtime_error) << bad;
}

} // namespace
