// KORVANDump run as a user runs it: on recordings written by KORVANSim, against the camera double, and
// with every kind of bad command line. What it prints on fixed recordings is held against golden files
// (tests/dump/golden, written once and read by a person; KORVAN_UPDATE_GOLDEN=1 rewrites them), and
// against the simulator's ground truth.
#include "support/double_environment.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#include "scene.h"
#include "scene_simulator.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using korvan::test::Columns;
using korvan::test::DoubleEnvironment;
using korvan::test::Lines;
using korvan::test::RunTool;
using korvan::test::ToolProcess;
using korvan::test::ToolResult;

// Tests built on this expect 1 + kFrames lines, the header plus one per frame, and 6 fewer when
// the FFC frames are left out, as with --ignore-ffc or -x.
constexpr int kFrames = 30; // spans the simulated camera's first FFC (frames 9 to 14)

// The format attribute makes the compiler check each call's arguments against its printf-style
// format string, as it does for printf itself.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf writes at most 511 characters plus the terminator into this buffer and cuts off
    // anything longer; the calls here format short option strings and test names.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The output with what depends on the day the recording was made masked: the date and time of the
// SYSTIME column keep only their milliseconds, which follow the camera's clock; with `tick` the wall
// clock of -x and --systick is masked whole.
std::string Normalised(const std::string& out, bool tick = false)
{
    // Matches a SYSTIME stamp of the form DD/HH:MM:SS.mmm and keeps only the three millisecond
    // digits in group 1, so the stamp becomes dd/hh:mm:ss.mmm with its own milliseconds. The \b
    // anchors stop it from matching inside a longer run of digits.
    static const std::regex stamp("\\b[0-9]{2}/[0-9]{2}:[0-9]{2}:[0-9]{2}\\.([0-9]{3})\\b");
    // The multiline flag lets ^ match at the start of every line, not only the first, so every
    // line's leading spaces and 13-digit wall clock are masked.
    static const std::regex wallClock("^ *[0-9]{13}", std::regex::multiline);
    std::string masked = std::regex_replace(out, stamp, "dd/hh:mm:ss.$1");
    // The replacement is two spaces plus 13 characters, 15 in all. That is the width of the tick
    // column read at substr(0, 15) below, so the masked lines keep their columns aligned.
    if (tick)
        masked = std::regex_replace(masked, wallClock, "  WALL-CLOCK-MS");
    return masked;
}

// The directory comes from the build's KORVAN_DUMP_GOLDEN_DIR, and each golden file is the case
// name plus ".txt".
std::string GoldenPath(const std::string& name)
{
    return std::string(KORVAN_DUMP_GOLDEN_DIR) + "/" + name + ".txt";
}

// Compares with the golden file `name`, or writes it when KORVAN_UPDATE_GOLDEN is set.
void ExpectGolden(const std::string& name, const std::string& text)
{
    const std::string path = GoldenPath(name);
    // Only the variable's presence is checked, not its value. While it is set, every golden test
    // passes without comparing anything, because it writes the file instead.
    if (std::getenv("KORVAN_UPDATE_GOLDEN") != nullptr) {
        // Binary mode and trunc write the text byte for byte over the old file, so the file holds
        // exactly what the next comparison will read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // An ASSERT inside this void helper returns only from the helper. A missing golden file fails
    // the test but lets the caller's remaining checks run.
    ASSERT_TRUE(in) << "no golden file " << path;
    // The extra parentheses around the first iterator stop the declaration from being parsed as a
    // function declaration. The whole file is read into one string.
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The comparison is of the whole text, so a single changed character, column width or line
    // ending fails the test.
    EXPECT_EQ(text, expected) << "against " << path;
}

// Rewrites every frame of a recording in place; `edit` gets the frame's bytes and its index.
template <typename Edit>
void EditRecording(const std::string& path, Edit edit)
{
    // The recording is opened through the library only to learn the frame geometry; the bytes
    // themselves are edited with plain streams afterwards.
    _KrDev* handle = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&handle, path.c_str()), KR_STATUS_OK);
    const size_t width = KrLib_GetFrameWidth(handle);
    // Two bytes per pixel over the image rows plus the footer lines. For an 80-wide frame with 60
    // rows and f footer lines this is 160 * (60 + f) bytes.
    const size_t frameBytes = 2 * width * (KrLib_GetFrameHeight(handle) + KrLib_GetFooterLines(handle));
    // Each record is a 6-byte prefix, the frame, and one more row of 2 * width bytes. For the
    // 80-wide example that is 6 + 160 * (60 + f) + 160 bytes; the edit callback gets a pointer
    // just past the prefix.
    const size_t recordBytes = 6 + frameBytes + 2 * width;
    // The handle is released before the file is read and rewritten through streams.
    KrLib_Release(handle);

    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Records start after the first newline, the end of the file's header line. If there were no
    // newline, npos + 1 wraps to 0 and the records would be taken from the first byte.
    const size_t first = bytes.find('\n') + 1;
    // Only complete records are visited: a trailing partial record fails the bound and is left as
    // it is. The index i counts records from 0.
    for (size_t i = 0; first + (i + 1) * recordBytes <= bytes.size(); ++i)
        edit(reinterpret_cast<unsigned char*>(bytes.data() + first + i * recordBytes + 6), i);
    // The whole edited buffer replaces the file, with the header line and any trailing bytes
    // unchanged.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets its own scratch_ directory, so recordings of one test never meet another's, and
// Path names files inside it.
class DumpTool : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    // A recording of `simArgs` written by KORVANSim.
    std::string Simulate(const std::vector<std::string>& simArgs, const std::string& name = "sample.kri")
    {
        const std::string path = Path(name);
        std::vector<std::string> args = simArgs;
        // KORVANSim takes the output path as its last argument, after the model, frame and seed
        // options.
        args.push_back(path);
        const ToolResult r = RunTool(KORVAN_KORVANSIM_BINARY, args);
        // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning
        // void. A failed simulation is recorded, the path is still returned, and the following
        // dump fails on its own.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }

    // Static, so DumpErrors, which derives from this fixture, uses the same launcher. An empty
    // camera string is used for runs on recordings; the NoCamera error case shows that with it no
    // camera is found.
    static ToolResult Dump(const std::vector<std::string>& args, const std::string& cameras = "")
    {
        return RunTool(KORVAN_KORVANDUMP_BINARY, args, DoubleEnvironment(cameras));
    }

    korvan::test::TempDir scratch_;
};

// ---- recordings ------------------------------------------------------------------------------

struct RecordingCase {
    const char* name; // of the test and of its golden file
    std::vector<std::string> simArgs;
    std::vector<std::string> dumpArgs; // --read-kri= comes first
};

// gtest prints a case's name in failure messages and test listings instead of dumping its raw
// bytes.
void PrintTo(const RecordingCase& c, std::ostream* out)
{
    *out << c.name;
}

// Combining the fixture with the parameter interface gives every recording case its own scratch
// directory and KORVANSim run.
class DumpRecording : public DumpTool, public testing::WithParamInterface<RecordingCase> {};

TEST_P(DumpRecording, PrintsItsGoldenFile)
{
    const RecordingCase& c = GetParam();
    const std::string recording = Simulate(c.simArgs);
    std::vector<std::string> args{"--read-kri=" + recording};
    args.insert(args.end(), c.dumpArgs.begin(), c.dumpArgs.end());
    const ToolResult r = Dump(args);
    EXPECT_EQ(r.exitCode, 0);
    // On a recording nothing at all may reach standard error. Camera runs, by contrast, end with
    // the lost-frame line.
    EXPECT_EQ(r.err, "");
    // More than one line means at least one frame line was printed after the header, so an empty
    // run can't match an empty golden file.
    EXPECT_GT(Lines(r.out).size(), 1u);
    // Without tick only the SYSTIME date and time are masked, which fits these cases because none
    // of them passes -x or --systick.
    ExpectGolden(c.name, Normalised(r.out));
}

// Each name also names tests/dump/golden/<name>.txt. A new case fails with "no golden file" until
// it has been run once with KORVAN_UPDATE_GOLDEN set. FourRegionsWithRaw includes a trailing
// comma, which is accepted.
const RecordingCase kRecordingCases[] = {
    {"TypeBWholeFrame", {"--model=2301", "--frames=30"}, {}},
    {"TypeBResolution10", {"--model=2301", "--frames=30", "--resolution=10"}, {}},
    {"FourRegionsWithRaw",
     {"--model=2301", "--frames=30"},
     {"--region=0,0,9,9", "--region=40,30,40,30", "--region=0,0,79,59", "--region=70,50,79,59,", "--raw"}},
    {"TypeASmallWithoutCircumferenceCorrection", {"--model=2300", "--frames=30"}, {"--nocfc", "--region=10,10,69,49"}},
    {"TypeASmallUndistorted", {"--model=2300", "--frames=30"}, {"--undist", "--raw"}},
    {"TypeALarge", {"--model=2302", "--frames=30"}, {"--region=0,0,159,119", "--region=80,60,80,60"}},
    {"TypeBLargeWithDefaultUndistortion", {"--model=2303", "--frames=30"}, {}},
    {"TypeBLargeWithoutUndistortion", {"--model=2303", "--frames=30"}, {"--noundist", "--region=100,10,140,40"}},
    {"TypeDWithWindowCorrection", {"--model=2320", "--frames=30"}, {"--window-correction=1", "--region=20,0,79,59"}},
    {"IgnoringFfcFrames", {"--model=2302", "--frames=30"}, {"--ignore-ffc", "--raw"}},
    {"FrameMode", {"--model=2301", "--frames=2"}, {"--frame"}},
    {"FrameModeRaw", {"--model=2303", "--frames=1"}, {"--frame", "--raw", "--region=1,1,1,1"}},
    {"Fahrenheit", {"--model=2301", "--frames=5", "--resolution=10"}, {"--unit=F", "--region=5,5,30,20"}},
};

// gtest needs these generated names to be unique and made only of letters, digits and underscores,
// so a case name must follow those rules.
INSTANTIATE_TEST_SUITE_P(Runs, DumpRecording, testing::ValuesIn(kRecordingCases),
                         [](const testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

TEST_F(DumpTool, LinesKeepTheirColumnsAndTheHeaderNamesThem)
{
    const std::string recording = Simulate({"--model=2301", "--frames=12"});
    // The first region is 2 x 2 pixels and the second is the single pixel (5, 5). --raw adds three
    // raw columns for each region.
    const ToolResult r = Dump({"--read-kri=" + recording, "--region=0,0,1,1", "--region=5,5,5,5", "--raw"});
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.out);
    // Twelve simulated frames plus the header.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "        SYSTIME       TIME   TIME_FFC FCS   FPAT FPATFC   HOUT HOUTFC  TAVE1  TMIN1  TMAX1  TAVE2  "
                        "TMIN2  TMAX2    RAVE1 RMIN1 RMAX1    RAVE2 RMIN2 RMAX2");
    // The first frame of the simulated camera: running 3000 ms, last FFC at 1000 ms, none under way.
    EXPECT_EQ(lines[1].substr(15, 26), "       3000       1000   3");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Every frame line has exactly the header's width, which the fixed-width layout depends
        // on.
        ASSERT_EQ(line.size(), lines[0].size()) << line;
        // The stamp starts at column 0 as DD/HH:MM:SS.mmm, 15 characters, with '/' at index 2, ':'
        // at 5 and 8, and '.' at 11.
        EXPECT_EQ(line[2], '/') << line;
        EXPECT_EQ(line.substr(5, 1) + line.substr(8, 1) + line.substr(11, 1), "::.") << line;
        const std::vector<std::string> columns = Columns(line);
        // 20 columns: SYSTIME, TIME, TIME_FFC, FCS and four FPAT/HOUT columns, then TAVE, TMIN and
        // TMAX for each of 2 regions, then RAVE, RMIN and RMAX for each.
        ASSERT_EQ(columns.size(), 8u + 2 * 3 + 2 * 3) << line;
        // A one-pixel region: average, minimum and maximum are that pixel's temperature.
        EXPECT_EQ(columns[11], columns[12]);
        EXPECT_EQ(columns[11], columns[13]);
        // Column 17 is RAVE2, printed with two decimals, while RMIN2 at column 18 is an integer.
        // For one pixel the average reads as the minimum followed by ".00".
        EXPECT_EQ(columns[17], columns[18] + ".00");
        EXPECT_EQ(columns[18], columns[19]);
    }
}

// CSV and JSON lines carry the fields of the text output, value for value, with the unit named;
// also with the statistics, unit and region kinds the library measures.
TEST_F(DumpTool, CsvAndJsonLinesHoldTheTextOutputsValues)
{
    const std::string recording = Simulate({"--model=2301", "--frames=12"});
    struct Case {
        std::vector<std::string> args;
        const char* unit;
        const char* csvHeader;
    };
    // The first case pins the exact CSV header. The second, with --systick and other statistics,
    // checks only the header derived from its text output, so its csvHeader is null.
    const Case cases[] = {
        {{"--region=0,0,79,59", "--region=5,5,9,9", "--raw"},
         "K",
         "systime,time,time_ffc,fcs,fpat_K,fpatfc_K,hout_K,houtfc_K,tave1_K,tmin1_K,tmax1_K,tave2_K,tmin2_K,tmax2_K,"
         "rave1,rmin1,rmax1,rave2,rmin2,rmax2"},
        {{"--unit=C", "--stats=max,std,p95", "--ellipse=10,10,30,20", "--systick"}, "C", nullptr},
    };
    for (const Case& c : cases) {
        // The read and format options go after the case's own options, and the three runs differ
        // only in --format.
        auto run = [&](const char* format) {
            std::vector<std::string> all = c.args;
            all.push_back("--read-kri=" + recording);
            all.push_back(std::string("--format=") + format);
            const ToolResult r = Dump(all);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            return Lines(r.out);
        };
        const std::vector<std::string> text = run("text");
        const std::vector<std::string> csv = run("csv");
        const std::vector<std::string> json = run("jsonl");
        ASSERT_EQ(text.size(), 13u);
        ASSERT_EQ(csv.size(), text.size());
        // JSON lines has no header record, so it has one line fewer than text or CSV.
        ASSERT_EQ(json.size(), text.size() - 1);

        // The CSV header: the text header's names, temperatures with their unit.
        std::vector<std::string> names;
        std::string expectedHeader;
        // Each text header name is lowercased. Names starting with fpat or hout, and names
        // starting with t other than time and time_ffc, are temperatures and get the unit suffix:
        // "TMIN2" becomes "tmin2_K", while "TIME_FFC" becomes "time_ffc".
        for (std::string name : Columns(text[0])) {
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            names.push_back(name);
            const bool temperature = name.rfind("fpat", 0) == 0 || name.rfind("hout", 0) == 0 ||
                                     (name[0] == 't' && name.rfind("time", 0) != 0);
            expectedHeader += (expectedHeader.empty() ? "" : ",") + name + (temperature ? std::string("_") + c.unit : "");
        }
        EXPECT_EQ(csv[0], expectedHeader);
        if (c.csvHeader != nullptr) {
            EXPECT_EQ(csv[0], c.csvHeader);
        }

        // Captures a key and its value, with or without quotes, up to the next comma, quote or
        // closing brace. "unit":"K" yields K, and an unquoted number yields its digits.
        const std::regex member("\"([a-z_0-9]+)\":\"?([^,\"}]*)");
        for (size_t i = 1; i < text.size(); ++i) {
            const std::vector<std::string> columns = Columns(text[i]);
            std::string joined;
            for (const std::string& column : columns)
                joined += (joined.empty() ? "" : ",") + column;
            if (c.csvHeader != nullptr) { // with --systick the wall clock differs between the runs
                EXPECT_EQ(csv[i], joined);
            } else {
                // Both sides are compared from their first comma on, which leaves out the
                // wall-clock field that differs between the two runs.
                EXPECT_EQ(csv[i].substr(csv[i].find(',')), joined.substr(joined.find(',')));
            }

            std::map<std::string, std::string> record;
            // Every member of the JSON line goes into the map; a key seen twice keeps its later
            // value.
            for (std::sregex_iterator m(json[i - 1].begin(), json[i - 1].end(), member), end; m != end; ++m)
                record[(*m)[1]] = (*m)[2];
            EXPECT_EQ(record["unit"], c.unit);
            ASSERT_EQ(columns.size(), names.size());
            // Starts at 1, so the first column, SYSTIME, is not compared with the JSON record.
            for (size_t n = 1; n < names.size(); ++n)
                EXPECT_EQ(record[names[n]], columns[n]) << names[n] << " in " << json[i - 1];
        }
    }
}

TEST_F(DumpTool, IgnoreFfcDropsExactlyTheFramesOfAnFfc)
{
    const std::string recording = Simulate({"--model=2301", "--frames=30"});
    // Takes column 3, FCS, from every line, including the header, which gives "FCS".
    auto ffcStates = [](const std::string& out) {
        std::vector<std::string> states;
        for (const std::string& line : Lines(out))
            states.push_back(Columns(line).at(3));
        return states;
    };
    const std::vector<std::string> all = ffcStates(Dump({"--read-kri=" + recording}).out);
    const std::vector<std::string> kept = ffcStates(Dump({"--read-kri=" + recording, "--ignore-ffc"}).out);
    ASSERT_EQ(all.size(), 1u + kFrames);
    // The states 0, 1 and 2 each appear twice: the six FFC frames, 9 to 14.
    EXPECT_EQ(std::count(all.begin(), all.end(), "0"), 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), "1"), 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), "2"), 2);
    EXPECT_EQ(kept.size(), all.size() - 6);
    // Skipping the header's "FCS", every kept frame must be in state 3, so the dropped frames are
    // exactly those six.
    EXPECT_EQ(std::count(kept.begin() + 1, kept.end(), "3"), kFrames - 6);
}

TEST_F(DumpTool, IgnoreInvtDropsFramesOfAnotherTelemetryRevision)
{
    const std::string recording = Simulate({"--model=2303", "--frames=10"});
    // Model 2303 frames are 160 x 120 at 2 bytes a pixel, so offset 38401 is the second byte past
    // the image area, in the footer lines.
    const unsigned revisionAt = 160 * 120 * 2 + 1;
    // Changing that byte in frames 2 and 5 marks two of the ten frames, and --ignore-invt must
    // drop exactly those, leaving 8 frame lines.
    EditRecording(recording, [&](unsigned char* frame, size_t i) {
        if (i == 2 || i == 5)
            ++frame[revisionAt];
    });
    const ToolResult r = Dump({"--read-kri=" + recording, "--ignore-invt"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Lines(r.out).size(), 1u + 8);
    ExpectGolden("IgnoreInvt", Normalised(r.out));
}

TEST_F(DumpTool, XPrintsTheWallClockAndRawStatisticsWithoutFfcFrames)
{
    const std::string recording = Simulate({"--model=2301", "--frames=30"});
    // Milliseconds since the epoch from the system clock, the same scale as the tick that -x
    // prints.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const long long before = now();
    const ToolResult r = Dump({"--read-kri=" + recording, "-x"});
    const long long after = now();
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.out);
    // -x implies --ignore-ffc, so the six FFC frames are missing: 25 lines.
    ASSERT_EQ(lines.size(), 1u + kFrames - 6); // no FFC frames
    for (size_t i = 1; i < lines.size(); ++i) {
        // The first 15 characters hold the tick, and stoll skips its leading spaces. Each tick
        // must lie inside the window measured around the run.
        const long long tick = std::stoll(lines[i].substr(0, 15));
        EXPECT_GE(tick, before);
        EXPECT_LE(tick, after);
    }
    ExpectGolden("WallClockRawWithoutFfc", Normalised(r.out, true));
}

TEST_F(DumpTool, RegionAbove1000KelvinReports1000AsItsMinimum)
{
    // At resolution 10 a type B word above 10000 is above 1000 K: paint a block of 1234.5 K.
    const std::string recording = Simulate({"--model=2301", "--frames=3", "--resolution=10"});
    // Writes 12345 in big-endian order, high byte first, into a 20 x 20 block covering columns 20
    // to 39 and rows 10 to 29 of the 80-wide frame.
    EditRecording(recording, [](unsigned char* frame, size_t) {
        for (unsigned y = 10; y < 30; ++y)
            for (unsigned x = 20; x < 40; ++x) {
                frame[(y * 80 + x) * 2] = 12345 >> 8;
                frame[(y * 80 + x) * 2 + 1] = 12345 & 0xFF;
            }
    });
    // The first region, columns 25 to 34 and rows 15 to 24, lies wholly inside the painted block.
    // The one-pixel second region at (40, 40) lies outside it, on the background.
    const ToolResult r = Dump({"--read-kri=" + recording, "--region=25,15,34,24", "--region=40,40,40,40"});
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> columns = Columns(lines[i]);
        ASSERT_EQ(columns.size(), 14u);
        // Every pixel of the first region is 1234.5 K, so average and maximum read 1234.50, while
        // the minimum is expected to read 1000.00.
        EXPECT_EQ(columns[8] + " " + columns[9] + " " + columns[10], "1234.50 1000.00 1234.50");
        EXPECT_NEAR(std::stod(columns[11]), 295.0, 6.0);
    }
}

struct TruthCase {
    uint16_t productId;
    unsigned x, y; // a pixel of the flat background, away from the objects and any reference strip
};

void PrintTo(const TruthCase& c, std::ostream* out)
{
    *out << "product " << std::hex << c.productId << std::dec << " at (" << c.x << ", " << c.y << ")";
}

class DumpTruth : public DumpTool, public testing::WithParamInterface<TruthCase> {};

TEST_P(DumpTruth, OnePixelOfTheBackgroundReadsTheSimulatorsTruth)
{
    const TruthCase& c = GetParam();
    // The same seed goes to KORVANSim and to the Scene below, so the test rebuilds the very scene
    // that was recorded.
    constexpr uint32_t kSeed = 5;
    // %04X turns 0x2300 into "2300", the form --model takes elsewhere in these tests.
    const std::string recording =
        Simulate({Format("--model=%04X", c.productId), "--frames=20", Format("--seed=%u", kSeed)});
    // Undistortion (on by default for 0x2303) moves pixels by design; the noise filter stays on.
    const ToolResult r =
        Dump({"--read-kri=" + recording, "--noundist", Format("--region=%u,%u,%u,%u", c.x, c.y, c.x, c.y)});
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> lines = Lines(r.out);
    // Twenty frames plus the header.
    ASSERT_EQ(lines.size(), 21u);

    korvan::sim::SimOptions options;
    options.productId = c.productId;
    // The simulator is built only to learn the product's frame width and height for the Scene.
    korvan::sim::SceneSimulator simulator(options);
    const korvan::sim::Scene scene(kSeed, simulator.width(), simulator.height());
    for (uint32_t frame = 0; frame < 20; ++frame) {
        const std::vector<std::string> columns = Columns(lines[frame + 1]);
        // Eight fixed columns and one region's average, minimum and maximum.
        ASSERT_EQ(columns.size(), 11u);
        EXPECT_EQ(columns[8], columns[9]);
        EXPECT_EQ(columns[8], columns[10]);
        // Each frame is held to within 0.05 K of the scene's noiseless value at that pixel and
        // frame.
        EXPECT_NEAR(std::stod(columns[8]), scene.NoiselessTemperature(c.x, c.y, frame), 0.05) << "frame " << frame;
    }
}

// The 160-wide models 0x2302 and 0x2303 use twice the coordinates of the 80-wide ones: (48, 6)
// instead of (24, 3).
INSTANTIATE_TEST_SUITE_P(EveryModel, DumpTruth,
                         testing::Values(TruthCase{0x2300, 24, 3}, TruthCase{0x2301, 24, 3}, TruthCase{0x2302, 48, 6},
                                         TruthCase{0x2303, 48, 6}, TruthCase{0x2320, 24, 3}),
                         [](const testing::TestParamInfo<TruthCase>& info) {
                             // Names such as "Product2300" stay unique because each product ID
                             // appears once.
                             return Format("Product%04X", info.param.productId);
                         });

TEST_F(DumpTool, EndsByItselfSoonAfterTheRecording)
{
    const std::string recording = Simulate({"--model=2301", "--frames=5"});
    const auto start = std::chrono::steady_clock::now();
    const ToolResult r = Dump({"--read-kri=" + recording});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 0);
    // The header and the five frames.
    EXPECT_EQ(Lines(r.out).size(), 6u);
    // Unpaced playback of five frames and one or two 100 ms turns of the run loop; a tool that waited
    // for the player's end-of-file park (1 s steps) or for a signal would take far longer.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// ---- the command line ------------------------------------------------------------------------

std::string Usage()
{
    // The function-local static runs the tool once, on first use, and later calls reuse the text.
    // The usage is read from standard error.
    static const std::string usage = RunTool(KORVAN_KORVANDUMP_BINARY, {"--help"}).err;
    return usage;
}

TEST(DumpUsage, ComesWithHelpOrHFirstAndExitsWith1)
{
    const std::string usage = Usage();
    // rfind with position 0 is a prefix test: the usage must begin with exactly these lines.
    EXPECT_EQ(usage.rfind("Usage: KORVANDump [OPTIONS]\n\nOPTIONS:\n  --region=<X1>,<Y1>,<X2>,<Y2>\n"
                          "      Specify the region for output value average.\n",
                          0),
              0u);
    EXPECT_NE(usage.find("\n  -x\n      Equals --ignore-ffc --ignore-invt --systick --raw.\n\n"), std::string::npos);
    EXPECT_NE(usage.find("\n  --window-correction=[TYPE]\n      Set the window correction type.\n"
                         "      ; TYPE : 0=None, 1=LWX-27\n\n"),
              std::string::npos);
    EXPECT_NE(usage.find("\n  --dev=<DEVICE_PATH>\n      Specify device file to connect.\n"
                         "      ; DEVICE_PATH : Device file path\n\n"
                         "  --serial=<SERIAL>\n"),
              std::string::npos);
    const std::string last = "\n  --reconnect\n      Keep running when the camera is unplugged or resets: wait for the camera\n"
                             "      with the same serial and go on. A recording goes on in a new file\n"
                             "      (walk.kri, then walk-2.kri, walk-3.kri, ...).\n\n";
    // The usage must end with the --reconnect block.
    EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
    // Exactly 110 lines, so adding or removing any help line must update this count.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 110);
    EXPECT_NE(usage.find("\n  --format=<text|csv|jsonl>\n"), std::string::npos);
    EXPECT_NE(usage.find("\n  --threads=<N>\n"), std::string::npos);
    // Help anywhere wins over options after it, such as --bogus or an empty --region=, and -hx and
    // --helpful count as help too. An unknown option before --help still wins, as
    // BadOptionBeforeHelp in kErrors shows.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"-hx"}, {"--helpful"}, {"--raw", "--help", "--bogus"}, {"--region=1,2,3,4", "-h", "--region="}}) {
        // With a camera present, exit code 1 here comes from the help and not from a missing
        // camera, which also exits with 1.
        const ToolResult r = RunTool(KORVAN_KORVANDUMP_BINARY, args, DoubleEnvironment("camera=0"));
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, usage) << args[0];
        EXPECT_EQ(r.out, "");
    }
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for a 80 x 60 recording
    const char* cameras;
    const char* err;
};

void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class DumpErrors : public DumpTool, public testing::WithParamInterface<ErrorCase> {
protected:
    // Runs once for the whole suite: a two-frame 80 x 60 recording (model 2301) shared by every
    // case that uses "@".
    static void SetUpTestSuite()
    {
        suiteDir_ = std::make_unique<korvan::test::TempDir>();
        recording_ = suiteDir_->Path("errors.kri");
        ASSERT_EQ(RunTool(KORVAN_KORVANSIM_BINARY, {"--model=2301", "--frames=2", recording_}).exitCode, 0);
    }
    // Removes the shared directory and its recording after the last case.
    static void TearDownTestSuite() { suiteDir_.reset(); }
    static std::unique_ptr<korvan::test::TempDir> suiteDir_;
    static std::string recording_;
};
// Static data members of the fixture need these definitions outside the class.
std::unique_ptr<korvan::test::TempDir> DumpErrors::suiteDir_;
std::string DumpErrors::recording_;

TEST_P(DumpErrors, PrintsOneErrorLineAndExitsWith1)
{
    const ErrorCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "@" ? "--read-kri=" + recording_ : arg);
    const ToolResult r = Dump(args, c.cameras);
    // The whole of standard error is compared, so a second error line or any extra text fails the
    // case.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

// Region bounds are checked against the frame: on the 80 x 60 recording x2 = 80 is already
// outside, since columns run from 0 to 79. NoCameraYet shows that, without --wait-connect, a
// camera that appears later is not waited for. OptionErrorBeforeExclusivity shows that an unknown
// option is reported before the read/write conflict, even when it comes last.
const ErrorCase kErrors[] = {
    {"UnknownOption", {"--bogus"}, "", "***ERROR:Unknown option. : --bogus\n"},
    {"ReadWithoutEquals", {"--read-kri"}, "", "***ERROR:Unknown option. : --read-kri\n"},
    {"BadOptionBeforeHelp", {"--raw", "-y", "--help"}, "", "***ERROR:Unknown option. : -y\n"},
    {"ThreeRegionValues", {"--region=0,0,10"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"FiveRegionValues", {"--region=0,0,10,10,5"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"TwoTrailingCommas", {"--region=0,0,10,10,,"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"EmptyRegionValue", {"--region=0,,1,1"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"LetterInRegionValue", {"--region=1a,2,3,4"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"RegionValueAbove65535", {"--region=70000,0,1,1"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"NineDigitsMakeTwoValues", {"--region=000000001,2,3,4"}, "", "***ERROR:Number of region values is not 4.\n"},
    {"EmptyRegion", {"--region="}, "", "***ERROR:Number of region values is not 4.\n"},
    {"FifthRegion",
     {"--region=0,0,1,1", "--region=0,0,1,1", "--region=0,0,1,1", "--region=0,0,1,1", "--region=0,0,1,1"},
     "",
     "***ERROR:Too many regions.\n"},
    {"EmptyWritePath", {"--write-kri="}, "", "***ERROR:Path is not specified after '--write-kri='.\n"},
    {"EmptyReadPath", {"--read-kri="}, "", "***ERROR:Path is not specified after '--read-kri='.\n"},
    {"WindowType2", {"--window-correction=2"}, "", "***ERROR:Invalid value after '--window-correction='.\n"},
    {"WindowTypeNegative", {"--window-correction=-1"}, "", "***ERROR:Invalid value after '--window-correction='.\n"},
    {"ReadThenWrite", {"--read-kri=a.kri", "--write-kri=b.kri"}, "",
     "***ERROR:--write-kri and --read-kri must be specified exclusively.\n"},
    {"WriteThenRead", {"--write-kri=b.kri", "--read-kri=a.kri"}, "",
     "***ERROR:--write-kri and --read-kri must be specified exclusively.\n"},
    {"ReadWithDevice", {"--dev=/dev/video0", "--read-kri=a.kri"}, "camera=0",
     "***ERROR:--dev can not be specified with --read-kri.\n"},
    {"OptionErrorBeforeExclusivity", {"--read-kri=a.kri", "--write-kri=b.kri", "--bogus"}, "",
     "***ERROR:Unknown option. : --bogus\n"},
    {"MissingRecording", {"--read-kri=/nonexistent/a.kri"}, "", "***ERROR:23: file I/O error\n"},
    {"NoCamera", {}, "", "***ERROR:3: device not found\n"},
    {"NoCameraYet", {}, "camera=0 appear_after=100000", "***ERROR:3: device not found\n"},
    {"NotAVideoDevice", {"--dev=/etc/hostname"}, "camera=0", "***ERROR:3: device not found\n"},
    {"EmptyDevicePath", {"--dev="}, "camera=0", "***ERROR:3: device not found\n"},
    {"DeviceBusy", {"--dev=/dev/video0"}, "camera=0 open_errno=EBUSY",
     "***ERROR:13: V4L2 error (0x00000010)\n"
     "***ERROR:/dev/video0 is busy: another program uses the camera; close it and try again\n"},
    {"ListedDeviceBusy", {}, "camera=0 open_errno=EBUSY",
     "***ERROR:13: V4L2 error (0x00000010)\n"
     "***ERROR:/dev/video0 is busy: another program uses the camera; close it and try again\n"},
    {"RegionAsWideAsTheFrame", {"@", "--region=0,0,80,10"}, "", "***ERROR:Invalid region: 0 0 80 10\n"},
    {"SecondRegionInverted", {"@", "--region=0,0,79,59", "--region=5,0,4,10"}, "",
     "***ERROR:Invalid region: 5 0 4 10\n"},
    {"RegionBelowTheFrame", {"@", "--region=0,60,0,60"}, "", "***ERROR:Invalid region: 0 60 0 60\n"},
    {"RegionRowsInverted", {"--region=0,5,0,4", "@"}, "", "***ERROR:Invalid region: 0 5 0 4\n"},
    {"InvalidRegionOnACamera", {"--region=0,0,0,65535"}, "camera=0", "***ERROR:Invalid region: 0 0 0 65535\n"},
    {"UnwritableRecording", {"--write-kri=/nonexistent/dir/x.kri"}, "camera=0",
     "***ERROR:Cannot record to the file (file I/O error)\n"},
    {"CaptureDoesNotStart", {}, "camera=0 fail_ioctl=STREAMON:EIO", "***ERROR:Cannot start capturing\n"},
    {"UnknownFormat", {"@", "--format=xml"}, "", "***ERROR:Invalid value after '--format=' (text, csv or jsonl).\n"},
    {"CsvWithFrame", {"@", "--frame", "--format=csv"}, "",
     "***ERROR:--format=csv and --format=jsonl can not be specified with --frame.\n"},
};

INSTANTIATE_TEST_SUITE_P(Runs, DumpErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(DumpTool, AcceptsTheEdgesOfItsValues)
{
    // Two frames are enough, because only the accepted options and the printed golden text matter
    // here.
    const std::string recording = Simulate({"--model=2301", "--frames=2"});
    // A trailing comma, the last pixel, window types read as 0 from empty or non-numeric text, and a
    // later path replacing an earlier one.
    const ToolResult r = Dump({"--read-kri=/nonexistent.kri", "--read-kri=" + recording, "--region=0,0,10,10,",
                               "--region=79,59,79,59", "--window-correction=", "--window-correction=x1", "--wait-connect"});
    // Every edge value must pass silently, with nothing on standard error.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    // The recording given second is the one read, so the printed frames come from the simulated
    // file.
    ExpectGolden("EdgesOfValues", Normalised(r.out));
}

// ---- against the camera double ---------------------------------------------------------------

constexpr const char* kCamera = "camera=0 product=0x2301 frame_us=30000";

// What a camera run leaves on standard error when all went well: the lost-frame line only (a slow
// pipe may make the callback lose frames).
constexpr const char* kLossLine = "INFO: frames lost: driver 0, camera 0, callback [0-9]+\n";

bool OnlyLossLine(const std::string& err)
{
    // regex_match must cover the whole text, so any other line on standard error fails.
    return std::regex_match(err, std::regex(kLossLine));
}

// Reads until `count` frame lines (after the header) have come, or 30 s passed.
bool WaitForFrameLines(ToolProcess& tool, size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const std::string& out = tool.PumpFor(50);
        // count + 1 newlines: the header line plus count frame lines. On timeout the function
        // returns false, and the callers ASSERT on it.
        if (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) >= count + 1)
            return true;
    }
    return false;
}

TEST_F(DumpTool, StreamsTheCameraUntilHangup)
{
    // Once with the camera found on its own and once named by --dev; both runs must behave alike.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"--dev=/dev/video0"}}) {
        ToolProcess tool(KORVAN_KORVANDUMP_BINARY, args, DoubleEnvironment(kCamera));
        ASSERT_TRUE(WaitForFrameLines(tool, 3));
        // A hangup ends a camera run with exit code 0 and only the lost-frame line on standard
        // error.
        tool.Signal(SIGHUP);
        const ToolResult r = tool.Wait(30000);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(OnlyLossLine(r.err)) << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_GE(lines.size(), 4u);
        // With no region given, one region covers the whole frame, so there are 11 columns.
        EXPECT_EQ(lines[0], "        SYSTIME       TIME   TIME_FFC FCS   FPAT FPATFC   HOUT HOUTFC  TAVE1  TMIN1  TMAX1");
        for (size_t i = 1; i < lines.size(); ++i) {
            // The whole frame of the simulated scene: a cold object at 275 K, a hot spot at 340 K.
            const std::vector<std::string> columns = Columns(lines[i]);
            ASSERT_EQ(columns.size(), 11u) << lines[i];
            // The whole-frame average stays within 5 K of 295 K, while the minimum and maximum
            // must be within 0.5 K of the cold object and the hot spot.
            EXPECT_NEAR(std::stod(columns[8]), 295.0, 5.0) << lines[i];
            EXPECT_NEAR(std::stod(columns[9]), 275.0, 0.5) << lines[i];
            EXPECT_NEAR(std::stod(columns[10]), 340.0, 0.5) << lines[i];
        }
    }
}

TEST_F(DumpTool, RecordsWhatItPrintsAndReadsItBackAlike)
{
    // An interrupt stops a run like a hangup does: the recording keeps every frame that was printed.
    for (const int stopSignal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(stopSignal == SIGHUP ? "SIGHUP" : "SIGINT");
        const std::string recording = Path("camera.kri");
        // The same options go to the live run and to the playback, so their lines can be compared
        // column for column.
        const std::vector<std::string> options{"--region=0,0,159,119", "--region=30,20,40,30", "--raw"};
        std::vector<std::string> args = options;
        args.push_back("--write-kri=" + recording);
        ToolProcess tool(KORVAN_KORVANDUMP_BINARY, args, DoubleEnvironment("camera=0 product=0x2303 frame_us=30000"));
        // Five frame lines ensure the recording holds several frames before the signal.
        ASSERT_TRUE(WaitForFrameLines(tool, 5));
        tool.Signal(stopSignal);
        const ToolResult live = tool.Wait(30000);
        ASSERT_EQ(live.exitCode, 0);

        args = options;
        args.push_back("--read-kri=" + recording);
        const ToolResult played = Dump(args);
        ASSERT_EQ(played.exitCode, 0);
        const std::vector<std::string> liveLines = Lines(live.out);
        const std::vector<std::string> playedLines = Lines(played.out);
        // Equal line counts mean every printed frame was recorded, and no frame is recorded
        // without being printed.
        ASSERT_EQ(playedLines.size(), liveLines.size());
        EXPECT_EQ(playedLines[0], liveLines[0]);
        // substr(15) skips the 15-character SYSTIME column.
        for (size_t i = 1; i < liveLines.size(); ++i)
            EXPECT_EQ(playedLines[i].substr(15), liveLines[i].substr(15)) << "line " << i; // all but the time
    }
}

TEST_F(DumpTool, UnpluggingTheCameraEndsTheRunWith0)
{
    // The double leaves after 4 frames, and the run must end by itself with 0.
    const ToolResult r = Dump({}, std::string(kCamera) + " unplug_after_frames=4");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(OnlyLossLine(r.err)) << r.err;
    const size_t lines = Lines(r.out).size();
    // Between the header with one frame and the header with all four frames.
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 5u);
}

TEST_F(DumpTool, WaitConnectPicksUpACameraThatAppearsLater)
{
    for (const bool hangupWhileWaiting : {false, true}) {
        SCOPED_TRACE(hangupWhileWaiting ? "hangup while waiting" : "streaming");
        const auto start = std::chrono::steady_clock::now();
        // The double's camera appears only after appear_after=1500; --wait-connect keeps the tool
        // waiting for it.
        ToolProcess tool(KORVAN_KORVANDUMP_BINARY, {"--wait-connect"},
                         DoubleEnvironment(std::string(kCamera) + " appear_after=1500"));
        if (hangupWhileWaiting) {
            // At about 500 ms, well before the camera appears, the hangup arrives while the tool
            // is still waiting.
            tool.PumpFor(500);
            tool.Signal(SIGHUP);
        }
        // About 1000 ms into the run, before the camera appears, nothing may have been printed
        // yet.
        EXPECT_EQ(tool.PumpFor(500), "") << "nothing before the camera is there";
        if (!hangupWhileWaiting) {
            ASSERT_TRUE(WaitForFrameLines(tool, 2));
            tool.Signal(SIGHUP);
        }
        // A hangup while waiting does not end the wait: the run starts, then stops at its first check.
        const ToolResult r = tool.Wait(30000);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(OnlyLossLine(r.err)) << r.err;
        // The header shows that capture started, even in the pass whose hangup came during the
        // wait.
        EXPECT_NE(r.out.find("        SYSTIME       TIME"), std::string::npos) << r.out; // capture started
        // The 1400 ms bound sits just under appear_after=1500, so the run must have lasted until
        // the camera appeared.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    }
}

} // namespace
