// KORVANConfig run as a process against the camera double: the bytes it sends, what it prints, its
// exit status.
#include "support/double_environment.h"
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using korvan::test::RunTool;
using korvan::test::ToolResult;

// Runs the KORVANConfig binary as a child process against the camera double and checks three
// things: its standard error text, its exit status and the extension-unit queries the double
// logged. The fixture ties this together. SetUp picks a per-test path prefix. Run clears the query
// log and starts the tool with the double told to log there. Log and Writes parse that log once
// the process has ended. kCamera is the default camera set, which --info prints as
// FirmwareVersion=1.0 and SerialNumber=1234-5678-9ABC-DEF0.
constexpr const char* kCamera = "camera=0 firmware=0x0100 serial=0x1234,0x5678,0x9ABC,0xDEF0 ";

// One extension-unit query as the double logged it.
struct Query {
    unsigned selector;
    // True only for lines whose query code is 0x01, the set request; reads stay in Log but Writes
    // skips them.
    bool write;
    // Byte count as logged, kept apart from data so a test can check a block's length without
    // comparing its contents.
    unsigned size;
    std::string data; // hex
};

class ConfigTool : public testing::Test {
protected:
    // dir_ is a file-name prefix, not a directory: the process id keeps parallel test binaries
    // apart, the test name keeps tests apart, and both the log and the option file hang off it.
    void SetUp() override
    {
        dir_ = testing::TempDir() + "config_tool_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Drops a log left from an earlier run with the same prefix, so Log called before any Run
        // sees nothing.
        std::remove(LogPath().c_str());
    }

    std::string LogPath() const { return dir_ + ".xulog"; }

    ToolResult Run(const std::vector<std::string>& args, const std::string& cameras = kCamera)
    {
        // Cleared before every run, so Log and Writes see only this run's queries even when one
        // test calls Run many times in a loop.
        std::remove(LogPath().c_str());
        // The environment names the cameras the double pretends to have and the file it logs
        // queries to; an empty cameras string gives a machine with no camera.
        return RunTool(KORVAN_KORVANCONFIG_BINARY, args,
                       korvan::test::DoubleEnvironment(cameras, {"KORVAN_DOUBLE_XU_LOG=" + LogPath()}));
    }

    // The writes to a selector, in order.
    std::vector<Query> Writes(unsigned selector) const
    {
        // Keeps the order of the log, so index 0 is the first write the tool made to that
        // selector.
        std::vector<Query> writes;
        for (const Query& q : Log()) {
            if (q.write && q.selector == selector)
                writes.push_back(q);
        }
        return writes;
    }

    std::vector<Query> Log() const
    {
        std::vector<Query> log;
        // A missing log file leaves the stream failed, so the loop never runs and an empty log
        // comes back.
        std::ifstream in(LogPath());
        std::string line;
        while (std::getline(in, line)) {
            unsigned camera = 0, selector = 0, query = 0, size = 0;
            int error = 0;
            // Zeroed so data stays an empty string when a line has no data field.
            char data[200] = {};
            // Needing only five conversions keeps a line without data, with empty data, and skips
            // lines of any other shape. For example "camera=0 selector=3 query=1 size=6 error=0
            // data=48020400FFFF" becomes {3, true, 6, "48020400FFFF"}; camera and error are read
            // only to reach data.
            if (std::sscanf(line.c_str(), "camera=%u selector=%u query=%x size=%u error=%d data=%199s", &camera,
                            &selector, &query, &size, &error, data) >= 5)
                log.push_back({selector, query == 0x01, size, data});
        }
        return log;
    }

    std::string WriteFile(const std::string& text)
    {
        const std::string path = dir_ + ".options";
        // Binary mode writes the text unchanged, so carriage returns and NUL bytes reach the tool;
        // the temporary stream is closed at the end of the statement, before Run starts the tool.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string dir_;
};

// Runs with no arguments and no double environment; the usage test takes this standard error text
// as the reference every help request must match.
std::string UsageText()
{
    ToolResult r = RunTool(KORVAN_KORVANCONFIG_BINARY, {});
    return r.err;
}

TEST_F(ConfigTool, UsageComesWithoutArgumentsOrWithHelpAnywhereAndHidesTwoOptions)
{
    const std::string usage = UsageText();
    // rfind with position 0 can only match at the start, so this checks that the usage text begins
    // with these lines.
    EXPECT_EQ(usage.rfind("Usage: KORVANConfig [OPTIONS]\n\nOPTIONS:\n\n[Device Control]\n", 0), 0u);
    EXPECT_NE(usage.find("  --dev=<DEVICE_PATH>\n      Specify device file to connect.\n"
                         "      ; DEVICE_PATH : Device file path\n\n"),
              std::string::npos);
    EXPECT_EQ(usage.find("--flags"), std::string::npos);
    EXPECT_EQ(usage.find("--reconnect"), std::string::npos);
    // Help wins wherever it appears. It wins after a valid option and after an unknown one. It
    // also wins as -hx next to --file, which otherwise must stand alone.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-h"}, {"--help"}, {"--info", "-h"}, {"--bogus", "--help"}, {"--file=x", "-hx"}}) {
        ToolResult r = Run(args, "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_TRUE(Log().empty()) << "no camera is opened";
    }
}

struct MessageCase {
    const char* name;
    std::vector<std::string> args;
    const char* cameras;
    const char* err;
    int exitCode;
};

// Lets gtest show a failing parameter by its name instead of a byte dump.
void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConfigToolMessages : public ConfigTool, public testing::WithParamInterface<MessageCase> {};

TEST_P(ConfigToolMessages, PrintsExactlyAndExits)
{
    const MessageCase& c = GetParam();
    ToolResult r = Run(c.args, c.cameras);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
}

// Each case fixes the whole of standard error, so wording, newlines and order all count. A parse
// error stops the option list before anything is sent. A command error prints the tool's numbered
// message after the command's own line: 3 device not found, 4 device not ready, 10 firmware, 11
// sensor, 13 V4L2 with the errno in hex. --flags differs: a failed read is printed and the list
// goes on, while an invalid value ends the run with nothing printed.
const MessageCase kMessages[] = {
    {"NoCamera", {"--info"}, "", "***ERROR:3: device not found\n", 1},
    {"NotAVideoDevice", {"--dev=/etc/hostname", "--info"}, kCamera, "***ERROR:3: device not found\n", 1},
    {"OpenBusy", {"--dev=/dev/video0", "--info"}, "camera=0 open_errno=EBUSY",
     "***ERROR:13: V4L2 error (0x00000010)\n"
     "***ERROR:/dev/video0 is busy: another program uses the camera; close it and try again\n", 1},
    {"Info", {"--info"}, kCamera, "INFO: LibVersion=1.9.3 FirmwareVersion=1.0 SerialNumber=1234-5678-9ABC-DEF0\n", 0},
    {"InfoOnNamedDevice", {"--dev=/dev/video3", "--info"}, "camera=3 firmware=0x0203 serial=1,2,3,4",
     "INFO: LibVersion=1.9.3 FirmwareVersion=2.3 SerialNumber=0001-0002-0003-0004\n", 0},
    {"Get", {"--get=0200,48,2"}, "camera=0 values=0x1111,0xabcd",
     "GET: ModuleID=0200H CommandIDBase=0048H NumValues=2\n1111 ABCD \n", 0},
    {"GetNone", {"--get=0200,48,0"}, kCamera, "GET: ModuleID=0200H CommandIDBase=0048H NumValues=0\n\n", 0},
    {"GetLeadingZerosAndTrailingText", {"--get=00000200,48,1,zz"}, "camera=0 values=7",
     "GET: ModuleID=0200H CommandIDBase=0048H NumValues=1\n0007 \n", 0},
    {"GetTooMany", {"--get=0200,48,17"}, kCamera, "***ERROR:Invalid value after --get.\n", 1},
    {"GetMissingNumber", {"--get=0200,48"}, kCamera, "***ERROR:Invalid value after --get.\n", 1},
    {"GetOneId", {"--get=0200"}, kCamera, "***ERROR:Too few values after --get.\n", 1},
    {"GetIdAboveFFFF", {"--get=10000,48,1"}, kCamera, "***ERROR:Invalid value after --get.\n", 1},
    {"GetBadHex", {"--get=02g0,48,1"}, kCamera, "***ERROR:Invalid value after --get.\n", 1},
    {"SetNone", {"--set=0200,48"}, kCamera, "SET: ModuleID=0200H CommandIDBase=0048H NumValues=0\n", 0},
    {"SetSeventeen", {"--set=0200,48,1,2,3,4,5,6,7,8,9,A,B,C,D,E,F,10,11"}, kCamera,
     "***ERROR:Too many datum after --set.\n", 1},
    {"SetBadValue", {"--set=0200,48,1,,2"}, kCamera, "***ERROR:Invalid value after --set.\n", 1},
    {"SetOneId", {"--set=0200"}, kCamera, "***ERROR:Too few values after --set.\n", 1},
    {"Run", {"--run=0200,48"}, kCamera, "RUN: ModuleID=0200H CommandIDBase=0048H\n", 0},
    {"RunThreeIds", {"--run=0200,48,1"}, kCamera, "***ERROR:Invalid value after --run.\n", 1},
    {"RunOneId", {"--run=0200"}, kCamera, "***ERROR:Too few values after --run.\n", 1},
    {"Wait", {"--wait=20"}, kCamera, "WAIT: 20\n", 0},
    {"WaitBad", {"--wait=2x"}, kCamera, "***ERROR:Invalid value after --wait.\n", 1},
    {"Unknown", {"--bogus"}, kCamera, "***ERROR:Unknown option: --bogus\n", 1},
    {"FailureStopsTheList", {"--get=0200", "--info"}, kCamera, "***ERROR:Too few values after --get.\n", 1},
    {"SensorError", {"--run=0200,48"}, "camera=0 answers=sensor:0xFE",
     "RUN: ModuleID=0200H CommandIDBase=0048H\n***ERROR:11: sensor error (-2)\n", 1},
    {"FirmwareError", {"--run=0200,48"}, "camera=0 answers=fw:0xFE",
     "RUN: ModuleID=0200H CommandIDBase=0048H\n***ERROR:10: firmware error (254)\n", 1},
    {"UnknownState", {"--run=0200,48"}, "camera=0 answers=raw:7:0",
     "RUN: ModuleID=0200H CommandIDBase=0048H\n***ERROR:1: internal error\n", 1},
    {"HostError", {"--run=0200,48"}, "camera=0 fail=9:5",
     "RUN: ModuleID=0200H CommandIDBase=0048H\n***ERROR:13: V4L2 error (0x00000005)\n", 1},
    {"BusyThenDone", {"--run=0200,48"}, "camera=0 answers=busy:3,done", "RUN: ModuleID=0200H CommandIDBase=0048H\n", 0},
    {"FlagsErrorIsReportedAndTheListGoesOn", {"--flags=42", "--wait=1"}, "camera=0 fail=11:5",
     "***ERROR:13: V4L2 error (0x00000005)\nWAIT: 1\n", 0},
    {"FlagsInvalidEndsSilently", {"--flags=zz", "--info"}, kCamera, "", 1},
    {"AlwaysOnFailsToRead", {"--enable-always-on"}, "camera=0 fail=11:5", "***ERROR:13: V4L2 error (0x00000005)\n", 1},
    {"ReconnectThenInfo", {"--reconnect", "--info"}, "camera=0 serial=9,8,7,6 reconnect_delay=200",
     "RECONNECT\nINFO: LibVersion=1.9.3 FirmwareVersion=1.0 SerialNumber=0009-0008-0007-0006\n", 0},
    {"ReconnectThenGet", {"--reconnect", "--get=0200,48,1"}, "camera=0 reconnect_delay=200",
     "RECONNECT\nGET: ModuleID=0200H CommandIDBase=0048H NumValues=1\n***ERROR:4: device not ready\n", 1},
    {"ReconnectNeverBack", {"--reconnect"}, "camera=0 reconnect_delay=never", "***ERROR:3: device not found\n", 1},
    {"FileWithOthers", {"--file=x", "--info"}, kCamera, "***ERROR:--file must be specified without other options\n", 1},
    {"FileMissing", {"--file=/nonexistent/options"}, kCamera, "***ERROR:Faild to open file /nonexistent/options\n", 1},
};

// The case names become test names, so each must be unique and made only of letters, digits and
// underscores, or gtest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Runs, ConfigToolMessages, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST_F(ConfigTool, SendsTheCommandBlocksByteForByte)
{
    ASSERT_EQ(Run({"--get=0200,48,2", "--get=0200,48,16", "--set=0200,48", "--set=0200,48,1,2,3", "--run=0200,48"})
                  .exitCode,
              0);
    // Selector 3 takes get requests. The first word is module 0x0200 combined with command base
    // 0x48, sent low byte first as 48 02. Next comes the value count in bytes: two values give 04
    // 00, sixteen give 20 00. The block ends with FFFF.
    const std::vector<Query> requests = Writes(3);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].data, "48020400FFFF");
    EXPECT_EQ(requests[1].data, "48022000FFFF");
    // A set of no values goes to selector 6 as a 10-byte block whose byte count is 00 00.
    const std::vector<Query> shortSets = Writes(6);
    ASSERT_EQ(shortSets.size(), 1u);
    EXPECT_EQ(shortSets[0].size, 10u);
    EXPECT_EQ(shortSets[0].data.substr(0, 8), "48020000");
    // A set of three values goes to selector 7 padded to 38 bytes; from byte 6 (hex offset 12) the
    // values follow as little-endian words 0100 0200 0300.
    const std::vector<Query> longSets = Writes(7);
    ASSERT_EQ(longSets.size(), 1u);
    EXPECT_EQ(longSets[0].size, 38u);
    EXPECT_EQ(longSets[0].data.substr(0, 8), "48020600");
    EXPECT_EQ(longSets[0].data.substr(12, 12), "010002000300");
    // A run goes to selector 9 as six bytes with a zero byte count.
    const std::vector<Query> runs = Writes(9);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].size, 6u);
    EXPECT_EQ(runs[0].data.substr(0, 8), "48020000");
}

// Each of these options fails while its values are parsed, so no write may reach the request or
// status selectors 3 through 10.
TEST_F(ConfigTool, ErrorsInValuesSendNothing)
{
    for (const char* option : {"--get=0200,48,17", "--set=0200,48,1,2,3,4,5,6,7,8,9,A,B,C,D,E,F,10,11", "--run=0200,48,1"}) {
        EXPECT_EQ(Run({option}).exitCode, 1) << option;
        for (const Query& q : Log())
            EXPECT_FALSE(q.write && q.selector >= 3 && q.selector <= 10) << option << " sent to " << q.selector;
    }
}

TEST_F(ConfigTool, AlwaysOnWritesOnlyWhenTheModeChanges)
{
    struct Case {
        const char* option;
        const char* cameras;
        const char* err;
        const char* written; // configuration word written, hex little-endian; "" for none
    };
    // The configuration word is read first and only bit 0 changes: enabling turns 0x0040 into
    // 0x0041, written as 41 00, and disabling turns 0x0003 into 0x0002. A word already in the
    // asked mode causes no write. --flags writes its value as given, so 0x1234 goes out as 34 12,
    // and it prints nothing.
    const Case cases[] = {
        {"--enable-always-on", "camera=0 config=0x0040", "ALWAYS-ON: Enabled\n", "4100"},
        {"--enable-always-on", "camera=0 config=0x0041", "ALWAYS-ON: Enabled\n", ""},
        {"--disable-always-on", "camera=0 config=0x0003", "ALWAYS-ON: Disabled\n", "0200"},
        {"--disable-always-on", "camera=0 config=0x0002", "ALWAYS-ON: Disabled\n", ""},
        {"--flags=1234", "camera=0", "", "3412"},
    };
    for (const Case& c : cases) {
        ToolResult r = Run({c.option}, c.cameras);
        EXPECT_EQ(r.exitCode, 0) << c.option << " " << c.cameras;
        EXPECT_EQ(r.err, c.err) << c.option << " " << c.cameras;
        const std::vector<Query> writes = Writes(11);
        // An empty expectation means no write to selector 11 at all.
        if (*c.written == '\0') {
            EXPECT_TRUE(writes.empty()) << c.option << " " << c.cameras;
        } else {
            ASSERT_EQ(writes.size(), 1u) << c.option << " " << c.cameras;
            EXPECT_EQ(writes[0].data, c.written);
        }
    }
}

TEST_F(ConfigTool, OptionFilesRunLineByLineOnTheFirstCamera)
{
    struct Case {
        const char* name;
        std::string text;
        const char* err; // %s is the file's path
        int exitCode;
    };
    // The limit case is exact: 9 bytes of "--wait=1\n", one '#', 2^20 - 11 fill bytes and a final
    // newline make 1048576 bytes, which is read. The next case is 1048587 bytes and is refused.
    // The long-line cases hide a --set past the 8191st character of a line and expect it never to
    // run. A long line that starts with --info still runs as --info.
    const Case cases[] = {
        {"CommentsOnly", "# a comment\n\n#--info\n", "***ERROR:No options in file %s\n", 1},
        {"Options", "# read the version\n--info\n\n--wait=1\n",
         "INFO: LibVersion=1.9.3 FirmwareVersion=1.0 SerialNumber=1234-5678-9ABC-DEF0\nWAIT: 1\n", 0},
        {"IndentedLineIsItsOwnOption", "  --info\n", "***ERROR:Unknown option:   --info\n", 1},
        {"DevLineHasNoEffect", "--dev=/dev/video9\n--info\n",
         "INFO: LibVersion=1.9.3 FirmwareVersion=1.0 SerialNumber=1234-5678-9ABC-DEF0\n", 0},
        {"HelpInAFileIsUnknown", "--help\n", "***ERROR:Unknown option: --help\n", 1},
        {"CarriageReturnStaysOnAValue", "--info\r\n--get=0200,48,1\r\n",
         "INFO: LibVersion=1.9.3 FirmwareVersion=1.0 SerialNumber=1234-5678-9ABC-DEF0\n"
         "***ERROR:Invalid value after --get.\n",
         1},
        {"LastLineWithoutNewline", "--wait=1", "WAIT: 1\n", 0},
        // A comment is ignored whole, however long: nothing of its tail runs as an option.
        {"LongCommentIsOneLine", "#" + std::string(8190, 'x') + "--set=0200,48,1,1\n--wait=2\n", "WAIT: 2\n", 0},
        {"LongOptionIsOneLine", "--info" + std::string(8185, 'x') + "--set=0200,48,1,1\n",
         "INFO: LibVersion=1.9.3 FirmwareVersion=1.0 SerialNumber=1234-5678-9ABC-DEF0\n", 0},
        {"FileOfTheLimitIsRead", "--wait=1\n#" + std::string((1 << 20) - 11, 'x') + "\n", "WAIT: 1\n", 0},
        {"FileOverTheLimitIsRefused", "--wait=1\n#" + std::string(1 << 20, 'x') + "\n",
         "***ERROR:File %s is larger than 1048576 bytes\n", 1},
        {"BinaryContentIsRefused", std::string("--wait=1\n\0\x01\x02", 12),
         "***ERROR:File %s is not a text file of options\n", 1},
    };
    for (const Case& c : cases) {
        // The binary case builds its string with an explicit length of 12 so the NUL and following
        // bytes are kept, and WriteFile writes them out whole.
        const std::string path = WriteFile(c.text);
        ToolResult r = Run({"--file=" + path});
        char expected[512];
        // c.err serves as the format: %s becomes the file path, and messages without %s ignore the
        // extra argument.
        std::snprintf(expected, sizeof expected, c.err, path.c_str());
        EXPECT_EQ(r.err, expected) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        // Any write to the set selectors would mean part of a line ran as an option of its own.
        EXPECT_TRUE(Writes(6).empty() && Writes(7).empty()) << c.name << ": no set was sent";
    }
}

TEST_F(ConfigTool, EndlessOrUnreadableOptionFilesEndWithAnError)
{
    // /dev/zero never ends and /dev/urandom yields endless non-text bytes; either must end in a
    // File error rather than an endless read.
    for (const char* path : {"/dev/zero", "/dev/urandom"}) {
        // Calls RunTool directly to pass a time limit; timedOut set means the tool was still
        // running when the limit passed.
        ToolResult r = RunTool(KORVAN_KORVANCONFIG_BINARY, {std::string("--file=") + path},
                               korvan::test::DoubleEnvironment(kCamera), 30000);
        ASSERT_FALSE(r.timedOut) << path;
        EXPECT_EQ(r.exitCode, 1) << path;
        EXPECT_EQ(r.err.rfind("***ERROR:File ", 0), 0u) << r.err;
    }
}

TEST_F(ConfigTool, LostOutputIsExitStatus1)
{
    // Everything KORVANConfig reports goes to standard error, so that is the stream that must arrive.
    korvan::test::ToolSetup setup;
    // Writes to /dev/full fail, so every message the tool prints is lost and the exit status must
    // report it.
    setup.stderrPath = "/dev/full";
    ToolResult r = RunTool(KORVAN_KORVANCONFIG_BINARY, {"--info"}, korvan::test::DoubleEnvironment(kCamera), 30000,
                           setup);
    EXPECT_EQ(r.exitCode, 1);
    setup.stderrPath.clear();
    setup.stdoutPath = "/dev/full";
    r = RunTool(KORVAN_KORVANCONFIG_BINARY, {"--info"}, korvan::test::DoubleEnvironment(kCamera), 30000, setup);
    EXPECT_EQ(r.exitCode, 0) << "nothing was written to standard output, so nothing was lost";
}

} // namespace
