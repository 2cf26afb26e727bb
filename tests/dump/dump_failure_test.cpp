// KORVANDump where its inputs and outputs fail: damaged and shrinking recordings, a FIFO at the
// recording path, full disks and file-size limits, a standard output that takes nothing, and a
// camera whose driver grants buffers too short for a frame.
#include "support/double_environment.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#include "file/recording_format.h"
#include "korvan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using korvan::test::DoubleEnvironment;
using korvan::test::RunTool;
using korvan::test::ToolProcess;
using korvan::test::ToolResult;
using korvan::test::ToolSetup;

constexpr const char* kCamera = "camera=0 product=0x2301 frame_us=20000";

size_t CountLines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class DumpFailure : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    std::string Simulate(unsigned frames)
    {
        const std::string path = Path("sample.kri");
        const ToolResult r =
            RunTool(KORVAN_KORVANSIM_BINARY, {"--model=2301", "--frames=" + std::to_string(frames), path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }

    // Byte offset of record `index` (from 0) of a recording of the 80 x 60 model.
    static size_t RecordOffset(const std::string& bytes, size_t index)
    {
        return bytes.find('\n') + 1 + index * korvan::RecordSize(80, 80 * 2 * 64);
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Frames a passive player reads from the recording; -1 when it does not open.
    static int PlayableFrames(const std::string& path)
    {
        _KrDev* handle = nullptr;
        if (KrLib_FileReadPassiveSetup(&handle, path.c_str()) != KR_STATUS_OK)
            return -1;
        std::vector<unsigned char> frame(80 * 2 * 64);
        int frames = 0;
        KrLib_CaptureStart(handle);
        while (frames < 10000 &&
               KrLib_FileReadPassiveNext(handle, frame.data(), static_cast<unsigned>(frame.size())) == KR_STATUS_OK &&
               !KrLib_GetFileReadEOF(handle))
            ++frames;
        KrLib_CaptureStop(handle);
        const unsigned error = KrLib_GetFileError(handle);
        KrLib_Release(handle);
        return error == KR_STATUS_OK ? frames : -1;
    }

    korvan::test::TempDir scratch_;
};

TEST_F(DumpFailure, DamagedRecordEndsTheRunWithItsStatus)
{
    // The damaged record's index; the frames before it are printed, then the run ends by itself.
    for (const size_t damaged : {size_t{0}, size_t{4}, size_t{9}}) {
        SCOPED_TRACE("damaged record " + std::to_string(damaged));
        const std::string recording = Simulate(10);
        std::string bytes = Read(recording);
        bytes[RecordOffset(bytes, damaged)] = 'X'; // its marker
        std::ofstream(recording, std::ios::binary | std::ios::trunc) << bytes;

        const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {"--read-kri=" + recording}, {}, 20000);
        ASSERT_FALSE(r.timedOut) << "the tool waited after the player failed";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(CountLines(r.out), damaged + 1) << r.out; // the header and the whole records before
        EXPECT_EQ(r.err, "***ERROR:Cannot read the recording " + recording + " (24: invalid file format)\n");
    }
}

TEST_F(DumpFailure, FifoAtTheRecordingPathIsRefusedWithoutBlocking)
{
    const std::string fifo = Path("fifo.kri");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {"--read-kri=" + fifo}, {}, 20000);
    unlink(fifo.c_str());
    ASSERT_FALSE(r.timedOut) << "the tool blocked opening a FIFO";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "***ERROR:23: file I/O error\n");
}

// Every write failure is exit status 1 with an "***ERROR:" line naming what failed.
struct WriteFailureCase {
    const char* name;
    bool fromCamera;           // record the camera double; otherwise play a recording
    const char* recordTo;      // --write-kri= target: "" none, "@" a file in the test directory
    const char* stdoutPath;    // "" collected by the test
    long long fileSizeLimit;   // -1 none
    const char* expectedError; // "@" stands for the --write-kri path
};

const WriteFailureCase kWriteFailures[] = {
    {"RecordingOntoAFullDisk", true, "/dev/full", "", -1,
     "***ERROR:Cannot write the recording /dev/full (23: file I/O error)\n"},
    {"RecordingPastAFileSizeLimit", true, "@", "", 150000,
     "***ERROR:Cannot write the recording @ (23: file I/O error)\n"},
    {"StandardOutputOntoAFullDisk", false, "", "/dev/full", -1, "***ERROR:Cannot write to the standard output\n"},
};

void PrintTo(const WriteFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class DumpWriteFailure : public DumpFailure, public testing::WithParamInterface<WriteFailureCase> {};

TEST_P(DumpWriteFailure, EndsWithStatus1AndKeepsAReadableRecording)
{
    const WriteFailureCase& c = GetParam();
    std::string written = c.recordTo;
    if (written == "@")
        written = Path("written.kri");
    std::vector<std::string> args;
    if (!written.empty())
        args.push_back("--write-kri=" + written);
    if (!c.fromCamera)
        args.push_back("--read-kri=" + Simulate(50));
    ToolSetup setup;
    setup.stdoutPath = c.stdoutPath;
    setup.fileSizeLimit = c.fileSizeLimit;

    // A camera runs until something stops the tool: here only the failure does.
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, args, DoubleEnvironment(c.fromCamera ? kCamera : ""),
                                 30000, setup);
    ASSERT_FALSE(r.timedOut) << "the tool went on after the write failed";
    EXPECT_EQ(r.exitCode, 1);
    std::string expected = c.expectedError;
    if (const size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, written);
    std::string err = r.err;
    // A camera run ends with its lost-frame line, whatever ended it.
    if (const size_t at = err.find("INFO: frames lost: "); c.fromCamera && at != std::string::npos)
        err.erase(at, err.find('\n', at) + 1 - at);
    EXPECT_EQ(err, expected);
    if (c.recordTo == std::string("@")) {
        // What reached the disk before the limit is a recording of whole frames.
        EXPECT_GE(PlayableFrames(written), 1);
        EXPECT_LE(Read(written).size(), static_cast<size_t>(c.fileSizeLimit));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DumpWriteFailure, testing::ValuesIn(kWriteFailures),
                         [](const testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

TEST_F(DumpFailure, BuffersShorterThanAFrameStopTheStart)
{
    const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, {}, DoubleEnvironment(std::string(kCamera) + " buffer_bytes=4096"),
                                 30000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "***ERROR:Cannot start capturing\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
