// KORVANDump in the field, run as a process against the camera double: choosing the camera by
// serial, the lost-frame line, and --reconnect across unplugs with its recording sequence.
#include "support/double_environment.h"
#include "support/tool_process.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using korvan::test::DoubleEnvironment;
using korvan::test::Lines;
using korvan::test::RunTool;
using korvan::test::ToolProcess;
using korvan::test::ToolResult;
using namespace std::chrono_literals;

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Frames of a recording, or -1 when it does not open.
int RecordedFrames(const std::string& path)
{
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, path.c_str()) != KR_STATUS_OK)
        return -1;
    const int frames = static_cast<int>(KrLib_GetFileFrames(handle));
    KrLib_Release(handle);
    return frames;
}

class DumpInTheField : public testing::Test {
protected:
    std::string Path(const std::string& name) const
    {
        return testing::TempDir() + "dump_field_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    }

    void TearDown() override
    {
        for (int i = 1; i <= 20; ++i)
            std::remove(Path(i == 1 ? "walk.kri" : "walk-" + std::to_string(i) + ".kri").c_str());
    }
};

TEST_F(DumpInTheField, SerialChoosesTheCamera)
{
    // Only the 160 x 120 camera has pixel (150, 110); it leaves after 3 frames, which ends the run.
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {"--serial=0002-0000-0000-0000", "--region=100,100,150,110"},
                                 DoubleEnvironment("camera=0 serial=1,0,0,0 frame_us=30000 "
                                                   "camera=1 product=0x2303 serial=2,0,0,0 frame_us=30000 "
                                                   "unplug_after_frames=3"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 4u) << r.out; // the header and three frames
}

TEST_F(DumpInTheField, EndsWithTheLostFramesOnStandardError)
{
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {},
                                 DoubleEnvironment("camera=0 frame_us=30000 skip_frames=4:3 error_frames=7:1 "
                                                   "unplug_after_frames=12"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("INFO: frames lost: driver 1, camera 3, callback [0-9]+\n"))) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 12u) << r.out; // the header, and every frame but the failed one
}

TEST_F(DumpInTheField, JsonRecordsCarryTheFramesLostSoFar)
{
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {"--format=jsonl"},
                                 DoubleEnvironment("camera=0 frame_us=30000 skip_frames=4:3 error_frames=7:1 "
                                                   "unplug_after_frames=12"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> records = Lines(r.out);
    ASSERT_EQ(records.size(), 11u) << r.out;
    const std::regex tail(".*,\"lost_driver\":([0-9]+),\"lost_camera\":([0-9]+),\"lost_callback\":([0-9]+)\\}");
    std::smatch first;
    std::smatch last;
    ASSERT_TRUE(std::regex_match(records.front(), first, tail)) << records.front();
    ASSERT_TRUE(std::regex_match(records.back(), last, tail)) << records.back();
    EXPECT_EQ(first[1], "0");
    EXPECT_EQ(first[2], "0");
    EXPECT_EQ(last[1], "1");
    EXPECT_EQ(last[2], "3");
    EXPECT_NE(r.err.find("INFO: frames lost: driver 1, camera 3, callback " + last[3].str() + "\n"), std::string::npos)
        << r.err;
}

struct FieldError {
    const char* name;
    std::vector<std::string> args;
    const char* cameras;
    const char* err;
};

std::ostream& operator<<(std::ostream& out, const FieldError& e)
{
    return out << e.name;
}

const FieldError kFieldErrors[] = {
    {"MalformedSerial", {"--serial=12-34"}, "camera=0",
     "***ERROR:Malformed serial '12-34': expected four groups of four hexadecimal digits, as KORVANConfig --list "
     "prints it (0123-4567-89AB-CDEF)\n"},
    {"SerialOfNoCamera", {"--serial=0009-0000-0000-0000"}, "camera=0",
     "***ERROR:No camera with serial 0009-0000-0000-0000 (KORVANConfig --list shows the serials)\n"},
    {"DevAndSerial", {"--dev=/dev/video0", "--serial=0001-0000-0000-0000"}, "camera=0",
     "***ERROR:--dev and --serial can not be specified together.\n"},
    {"SerialWithRecording", {"--read-kri=x.kri", "--serial=0001-0000-0000-0000"}, "camera=0",
     "***ERROR:--serial can not be specified with --read-kri.\n"},
    {"ReconnectWithRecording", {"--read-kri=x.kri", "--reconnect"}, "camera=0",
     "***ERROR:--reconnect can not be specified with --read-kri.\n"},
    {"PermissionDenied", {"--dev=/dev/video0"}, "camera=0 open_errno=EACCES",
     "***ERROR:13: V4L2 error (0x0000000D)\n***ERROR:Permission denied on /dev/video0 (group root, mode crw-rw---- "
     "(0660)): the group may open it but the file refuses; install the udev rule of the kit (see KORVANConfig "
     "--doctor)\n"},
};

class DumpFieldErrors : public testing::TestWithParam<FieldError> {};

TEST_P(DumpFieldErrors, PrintErrorLinesAndExitWith1)
{
    const FieldError& e = GetParam();
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, e.args, DoubleEnvironment(e.cameras));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, e.err);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, DumpFieldErrors, testing::ValuesIn(kFieldErrors),
                         [](const testing::TestParamInfo<FieldError>& info) { return std::string(info.param.name); });

TEST_F(DumpInTheField, ReconnectGoesOnAfterEveryUnplugAndKeepsEveryRecordedFrame)
{
    // The camera leaves after 10 frames of every session and is back 300 ms later.
    constexpr int kFramesPerSession = 10;
    constexpr size_t kReturns = 3;
    const std::string recording = Path("walk.kri");
    ToolProcess tool(KORVAN_KORVANDUMP_BINARY, {"--reconnect", "--write-kri=" + recording},
                     DoubleEnvironment("camera=0 serial=0x51,0,0,0x77 frame_us=30000 unplug_after_frames=10 "
                                       "replug_after=300"));
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (Count(tool.PumpFor(100), "back after") < kReturns && std::chrono::steady_clock::now() < end) {
    }
    tool.Signal(SIGTERM);
    const ToolResult r = tool.Wait(30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(Count(r.out, "back after"), kReturns) << r.out;

    // Output goes on after each return, which says how long the camera was gone and where the
    // recording continues.
    const std::regex back("INFO: camera 0051-0000-0000-0077 back after ([0-9]+\\.[0-9]) s, recording to (.*)");
    std::vector<int> printedPerSession{0};
    std::vector<std::string> files{recording};
    for (const std::string& line : Lines(r.out)) {
        std::smatch match;
        if (std::regex_match(line, match, back)) {
            EXPECT_GE(std::stod(match[1]), 0.2) << line;
            files.push_back(match[2]);
            EXPECT_EQ(files.back(), Path("walk-" + std::to_string(files.size()) + ".kri"));
            printedPerSession.push_back(0);
        } else if (line.find("SYSTIME") == std::string::npos) {
            ++printedPerSession.back();
        }
    }
    // Every session but the last ran to its loss: each file holds every frame of its session.
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // The signal may come before the last session's first frame: a recording without frames
        // does not open for reading.
        const int recorded = RecordedFrames(files[i]);
        EXPECT_EQ(printedPerSession[i] == 0 ? std::max(recorded, 0) : recorded, printedPerSession[i]);
        if (i + 1 < files.size()) {
            EXPECT_EQ(printedPerSession[i], kFramesPerSession);
        }
    }
    EXPECT_EQ(RecordedFrames(Path("walk-" + std::to_string(files.size() + 1) + ".kri")), -1); // nothing beyond
    EXPECT_TRUE(std::regex_match(r.err, std::regex("INFO: frames lost: driver 0, camera 0, callback [0-9]+\n")))
        << r.err;
}

TEST_F(DumpInTheField, ReconnectEndsWhenTheLostCamerasRecordingCannotBeWritten)
{
    // Two frames fit the writer's buffer: the failure shows only when the recording closes at the loss.
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {"--reconnect", "--write-kri=/dev/full"},
                                 DoubleEnvironment("camera=0 frame_us=30000 unplug_after_frames=2 replug_after=300"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("***ERROR:Cannot write the recording /dev/full (23: file I/O error)\n", 0), 0u) << r.err;
    // The two frames before the loss; a loaded machine may miss one (the double drops a frame when
    // no buffer waits for it), never gain one.
    EXPECT_GE(Lines(r.out).size(), 2u) << r.out;
    EXPECT_LE(Lines(r.out).size(), 3u) << r.out;
}

TEST_F(DumpInTheField, SignalWhileWaitingForTheCameraEndsTheRunCleanly)
{
    const std::string recording = Path("walk.kri");
    ToolProcess tool(KORVAN_KORVANDUMP_BINARY, {"--reconnect", "--write-kri=" + recording},
                     DoubleEnvironment("camera=0 frame_us=30000 unplug_after_frames=5 replug_after=never"));
    tool.PumpFor(1500); // five frames, then the camera is gone for good
    const auto signalled = std::chrono::steady_clock::now();
    tool.Signal(SIGINT);
    const ToolResult r = tool.Wait(30000);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Five frames, or four when a loaded machine missed one (the double drops a frame when no
    // buffer waits for it); each printed and recorded.
    const int recorded = RecordedFrames(recording);
    EXPECT_TRUE(recorded == 5 || recorded == 4) << recorded;
    EXPECT_EQ(Lines(r.out).size(), static_cast<size_t>(recorded + 1)) << r.out;
    EXPECT_EQ(RecordedFrames(Path("walk-2.kri")), -1);
}

} // namespace
