// KORVANSim run as a user runs it: its recordings play back through the player frame for frame as
// the simulator made them, and a bad option is refused with one error line.
#include "support/tool_process.h"

#include "scene_simulator.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using korvan::sim::SceneSimulator;
using korvan::sim::SimFrame;
using korvan::sim::SimOptions;
using korvan::test::RunTool;
using korvan::test::ToolResult;

// The process id in the name keeps parallel runs of this binary from sharing a recording.
std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "sim_tool_" + std::to_string(getpid()) + "_" + name;
}

// `args` drives the tool and `options` drives an in-process simulator, so the two must describe
// the same recording. This includes the defaults the tool applies when an option is left out.
struct PlaybackCase {
    const char* name;
    std::vector<std::string> args; // besides the output path
    SimOptions options;            // what the simulator is asked for in-process
    unsigned frames;
};

void PrintTo(const PlaybackCase& c, std::ostream* out)
{
    *out << c.name;
}

class SimPlayback : public testing::TestWithParam<PlaybackCase> {};

TEST_P(SimPlayback, PlaysBackFrameForFrameAsTheSimulatorMadeThem)
{
    const PlaybackCase& c = GetParam();
    const std::string path = TempPath(std::string(c.name) + ".kri");
    std::vector<std::string> args = c.args;
    // The output path always goes last, after the options.
    args.push_back(path);
    const ToolResult r = RunTool(KORVAN_KORVANSIM_BINARY, args);
    // On failure the tool's stderr is printed, which holds its one error line.
    ASSERT_EQ(r.exitCode, 0) << r.err;

    _KrDev* player = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&player, path.c_str()), KR_STATUS_OK);
    SceneSimulator simulator(c.options);
    EXPECT_EQ(KrLib_GetProductID(player), c.options.productId);
    EXPECT_EQ(KrLib_GetFrameWidth(player), simulator.width());
    EXPECT_EQ(KrLib_GetFrameHeight(player), simulator.height());
    ASSERT_EQ(KrLib_CaptureStart(player), KR_STATUS_OK);
    std::vector<unsigned char> frame(simulator.frameBytes());
    SimFrame expected;
    unsigned played = 0;
    // Reading stops on a non-OK status or once the EOF flag is set, so a read that reports EOF is
    // not compared.
    while (KrLib_FileReadPassiveNext(player, frame.data(), frame.size()) == KR_STATUS_OK &&
           !KrLib_GetFileReadEOF(player)) {
        // The same options and seed replay the tool's frames, so each played frame must equal the
        // next simulated one byte for byte.
        ASSERT_TRUE(simulator.Next(expected));
        EXPECT_TRUE(frame == expected.raw) << "frame " << played;
        EXPECT_EQ(KrLib_GetFileCurrentTimeOffset(player), expected.timeOffsetMs) << "frame " << played;
        // The player numbers frames from 1.
        EXPECT_EQ(KrLib_GetFileCurrentFrameNumber(player), played + 1);
        ++played;
    }
    EXPECT_EQ(played, c.frames);
    EXPECT_EQ(KrLib_CaptureStop(player), KR_STATUS_OK);
    KrLib_Release(player);
    std::remove(path.c_str());
}

// The defaults here (seed 1, resolution 100, reference on) are what the cases without `--seed`,
// `--resolution` or `--no-reference` expect the tool to produce. The cases with no `--model` also
// expect product 0x2301.
SimOptions Options(uint16_t productId, uint32_t seed = 1, int resolution = 100, bool reference = true)
{
    SimOptions options;
    options.productId = productId;
    options.seed = seed;
    options.resolution = resolution;
    options.referenceCorrection = reference;
    return options;
}

// Model ids are read as hexadecimal with or without a 0x prefix: "2300" and "0x2303" both name
// products.
const PlaybackCase kPlayback[] = {
    {"TypeA80x60", {"--model=2300", "--frames=20", "--seed=3"}, Options(0x2300, 3), 20},
    {"TypeB80x60", {"--model=2301", "--frames=20", "--seed=3"}, Options(0x2301, 3), 20},
    {"TypeA160x120", {"--model=2302", "--frames=20", "--seed=3"}, Options(0x2302, 3), 20},
    {"TypeB160x120", {"--model=0x2303", "--frames=20", "--seed=3"}, Options(0x2303, 3), 20},
    {"TypeD", {"--model=2320", "--frames=20", "--seed=3"}, Options(0x2320, 3), 20},
    {"TypeDWithoutReference", {"--model=2320", "--no-reference", "--frames=20"}, Options(0x2320, 1, 100, false), 20},
    {"TenthKelvin", {"--model=2301", "--resolution=10", "--frames=5"}, Options(0x2301, 1, 10), 5},
    // Three seconds of camera time at 259/30 frames per second; the last --frames/--seconds wins.
    {"Seconds", {"--frames=7", "--seconds=3"}, Options(0x2301), 25},
    {"FramesAfterSeconds", {"--seconds=3", "--frames=7"}, Options(0x2301), 7},
};

INSTANTIATE_TEST_SUITE_P(EveryModel, SimPlayback, testing::ValuesIn(kPlayback),
                         [](const testing::TestParamInfo<PlaybackCase>& info) { return info.param.name; });

TEST(SimOptions, RefuseABadValueWithOneErrorLine)
{
    const std::string path = TempPath("refused.kri");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each value is refused as given, spaces included. For example, 4294967296 does not fit a
    // 32-bit seed, and resolution accepts 10 and 100 but not 50.
    const Case cases[] = {
        {{"--model=2400", path}, "***ERROR:Invalid value after '--model=': 2400\n"},
        {{"--model=23zz", path}, "***ERROR:Invalid value after '--model=': 23zz\n"},
        {{"--model=", path}, "***ERROR:Invalid value after '--model=': \n"},
        {{"--frames=0", path}, "***ERROR:Invalid value after '--frames=': 0\n"},
        {{"--frames=-5", path}, "***ERROR:Invalid value after '--frames=': -5\n"},
        {{"--frames= 5", path}, "***ERROR:Invalid value after '--frames=':  5\n"},
        {{"--frames=5x", path}, "***ERROR:Invalid value after '--frames=': 5x\n"},
        {{"--seconds=0", path}, "***ERROR:Invalid value after '--seconds=': 0\n"},
        {{"--seed=4294967296", path}, "***ERROR:Invalid value after '--seed=': 4294967296\n"},
        {{"--resolution=50", path}, "***ERROR:Invalid value after '--resolution=': 50\n"},
        {{"--start-time=soon", path}, "***ERROR:Invalid value after '--start-time=': soon\n"},
        {{"--bogus", path}, "***ERROR:Unknown option: --bogus\n"},
        {{path, path + "2"}, "***ERROR:More than one output path: " + path + "2\n"},
        {{"--frames=5"}, "***ERROR:No output path.\n"},
        {{"/nonexistent/dir/x.kri"}, "***ERROR:Cannot create the recording: /nonexistent/dir/x.kri\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(KORVAN_KORVANSIM_BINARY, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        struct stat st{};
        // stat failing shows that the tool refused the arguments before creating the output file.
        EXPECT_NE(stat(path.c_str(), &st), 0) << c.args[0] << ": nothing is written";
    }
    // A full disk, now or after some frames: the file is named, and what was written plays back.
    EXPECT_EQ(RunTool(KORVAN_KORVANSIM_BINARY, {"/dev/full"}).err, "***ERROR:Cannot write the recording: /dev/full\n");
    korvan::test::ToolSetup limited;
    // A 100000-byte file size limit makes writing fail after some frames have already reached the
    // file.
    limited.fileSizeLimit = 100000;
    const ToolResult cut = RunTool(KORVAN_KORVANSIM_BINARY, {"--model=2301", path}, {}, 60000, limited);
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.err, "***ERROR:Cannot write the recording: " + path + "\n");
    _KrDev* played = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&played, path.c_str()), KR_STATUS_OK);
    // The cut recording still opens, and every whole frame written before the failure counts.
    EXPECT_GE(KrLib_GetFileFrames(played), 1u);
    KrLib_Release(played);
    std::remove(path.c_str());

    // `--help` wins over the options before and after it, yet exits with 1. `rfind(..., 0) == 0`
    // checks that stderr starts with the usage line.
    const ToolResult help = RunTool(KORVAN_KORVANSIM_BINARY, {"--frames=5", "--help", "--bogus"});
    EXPECT_EQ(help.exitCode, 1);
    EXPECT_EQ(help.err.rfind("Usage: KORVANSim [OPTIONS] <OUTPUT.kri>\n", 0), 0u);
}

} // namespace
