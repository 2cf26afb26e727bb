// KORVANDump's measurement options run as a user runs them: region kinds, statistics columns, units
// and radiometric parameters, held against the same frames measured here through the library.
#include "support/double_environment.h"
#include "support/region_builder.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#include "core/device.h"
#include "core/telemetry.h"
#include "korvan.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using korvan::test::Columns;
using korvan::test::DoubleEnvironment;
using korvan::test::Lines;
using korvan::test::RunTool;
using korvan::test::ToolResult;

// Two decimals, as the tool prints: 293.154 becomes "293.15".
std::string Fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A temperature in kelvin shown in the unit, written out here rather than through the library.
double Shown(double kelvin, char unit)
{
    // 300 K shows as 26.85 in 'C' and 80.33 in 'F'; any other unit letter leaves kelvin.
    return unit == 'C' ? kelvin - 273.15 : unit == 'F' ? (kelvin - 273.15) * 1.8 + 32 : kelvin;
}

KrRegion Shape(unsigned kind, const std::vector<int>& xy)
{
    return korvan::test::MakeRegion(kind, xy);
}

// One temporary folder holds the recordings of every test in the program; the name keeps paths
// apart. The simulator's exit is only an EXPECT, so the path comes back even when it failed.
std::string Recording(const std::string& name, const std::vector<std::string>& simArgs)
{
    static const korvan::test::TempDir folder; // removed when the test program ends
    const std::string path = folder.Path(name + ".kri");
    std::vector<std::string> args = simArgs;
    args.push_back(path);
    EXPECT_EQ(RunTool(KORVAN_KORVANSIM_BINARY, args).exitCode, 0);
    return path;
}

ToolResult Dump(const std::vector<std::string>& args)
{
    // The empty environment configures no camera, so every run reads a recording or fails before
    // capturing.
    return RunTool(KORVAN_KORVANDUMP_BINARY, args, DoubleEnvironment(""));
}

struct MeasureCase {
    const char* name;
    std::vector<std::string> args;
    char unit;
    std::vector<KrRegion> regions;
    // Each statistic is computed for every region, and region columns follow command-line order.
    std::vector<std::string> stats; // as the tool names them: min max mean std median pN
    bool raw;
    // Null when the options set nothing; otherwise it must set in kelvin what the command line
    // states in the unit.
    std::function<void(_KrDev*)> radiometry; // what the options set, in kelvin
    const char* header;                    // the region part of the header line
};

// The expected region columns of every frame: the library's statistics of the decoded table.
std::vector<std::vector<std::string>> ExpectedColumns(const std::string& recording, const MeasureCase& c)
{
    // Radiometry is applied before capture starts, so every decoded table uses the same parameters
    // as the tool's run.
    _KrDev* handle = nullptr;
    EXPECT_EQ(KrLib_FileReadPassiveSetup(&handle, recording.c_str()), KR_STATUS_OK);
    if (!handle)
        return {};
    if (c.radiometry)
        c.radiometry(handle);
    const unsigned width = KrLib_GetFrameWidth(handle), height = KrLib_GetFrameHeight(handle);
    std::vector<unsigned char> raw(handle->frameBytes);
    std::vector<uint16_t> image(width * height), table(width * height);
    // 2 bytes per pixel: 80 x 60 gives 9600 image bytes, with the telemetry starting right after
    // them in the raw frame.
    const unsigned imageBytes = width * height * 2;
    std::vector<std::vector<std::string>> frames;
    KrLib_CaptureStart(handle);
    // Stops at the first read failure or when the reader flags end of file, so one column list is
    // built per recorded frame.
    while (KrLib_FileReadPassiveNext(handle, raw.data(), raw.size()) == KR_STATUS_OK && !KrLib_GetFileReadEOF(handle)) {
        const korvan::Telemetry t(raw.data() + imageBytes);
        EXPECT_EQ(KrLib_Decode(handle, raw.data(), image.data(), imageBytes, 0, 0), KR_STATUS_OK);
        EXPECT_EQ(KrLib_GetTempTable(handle, table.data(), imageBytes), KR_STATUS_OK);
        const int resolution = KrLib_GetLastTempResolution(handle);
        KrLib_FinishDecode(handle);
        // Telemetry temperatures are hundredths of kelvin: 30115 becomes 301.15 K, shown as 28.00
        // in 'C'.
        std::vector<std::string> columns = {Fixed(Shown(t.fpaTemp() / 100.0, c.unit)),
                                            Fixed(Shown(t.fpaTempAtFfc() / 100.0, c.unit)),
                                            Fixed(Shown(t.housingTemp() / 100.0, c.unit)),
                                            Fixed(Shown(t.housingTempAtFfc() / 100.0, c.unit))};
        for (const KrRegion& region : c.regions) {
            for (const std::string& stat : c.stats) {
                // "p99.5" gives 99.5; the other statistics pass 0 and ignore the percentile
                // output.
                const double p = stat[0] == 'p' ? std::stod(stat.substr(1)) : 0;
                double percentile = 0;
                KrRegionStats s{};
                EXPECT_EQ(KrLib_MeasureTableRegion(table.data(), width, height, resolution, &region, &p, 1, &percentile, &s),
                          KR_STATUS_OK);
                const double value = stat == "min"      ? Shown(s.minKelvin, c.unit)
                                     : stat == "max"    ? Shown(s.maxKelvin, c.unit)
                                     : stat == "mean"   ? Shown(s.meanKelvin, c.unit)
                                     : stat == "median" ? Shown(s.medianKelvin, c.unit)
                                     : stat == "std"    ? s.stdKelvin * (c.unit == 'F' ? 1.8 : 1.0)
                                                        : Shown(percentile, c.unit);
                columns.push_back(Fixed(value));
            }
        }
        for (const KrRegion& region : c.regions) {
            KrRegionStats s{};
            // Without raw the loop ends at once; with it the count columns come after every
            // temperature column.
            if (!c.raw)
                break;
            // Measured on the decoded image with resolution 1, so the values are the camera's
            // counts: the mean with two decimals, minimum and maximum as integers.
            EXPECT_EQ(KrLib_MeasureTableRegion(image.data(), width, height, 1, &region, nullptr, 0, nullptr, &s),
                      KR_STATUS_OK);
            columns.insert(columns.end(), {Fixed(s.meanWord), std::to_string(s.minWord), std::to_string(s.maxWord)});
        }
        frames.push_back(columns);
    }
    KrLib_Release(handle);
    return frames;
}

void PrintTo(const MeasureCase& c, std::ostream* out)
{
    *out << c.name;
}

class DumpMeasure : public testing::TestWithParam<MeasureCase> {};

TEST_P(DumpMeasure, PrintsTheLibrarysStatisticsOfEachRegionInItsUnit)
{
    const MeasureCase& c = GetParam();
    const std::string recording = Recording(c.name, {"--model=2301", "--frames=6"});
    std::vector<std::string> args{"--read-kri=" + recording};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult r = Dump(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    const auto expected = ExpectedColumns(recording, c);
    // One header line, then one line per frame the library read.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines[0], std::string("        SYSTIME       TIME   TIME_FFC FCS   FPAT FPATFC   HOUT HOUTFC") + c.header);
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), lines[0].size()) << "columns line up with the header";
        const std::vector<std::string> columns = Columns(lines[i]);
        // The first four columns (system time, time, time at FFC, FCS) vary per run and are not
        // compared.
        EXPECT_EQ(std::vector<std::string>(columns.begin() + 4, columns.end()), expected[i - 1]) << lines[i];
    }
}

const MeasureCase kMeasureCases[] = {
    {"EveryKindWithEveryStatistic",
     {"--point=40,30", "--ellipse=10,10,30,25", "--polygon=0,0,79,0,40,59", "--stats=min,max,mean,std,median,p95"},
     'K',
     {Shape(KR_REGION_POINT, {40, 30}), Shape(KR_REGION_ELLIPSE, {10, 10, 30, 25}),
      Shape(KR_REGION_POLYGON, {0, 0, 79, 0, 40, 59})},
     {"min", "max", "mean", "std", "median", "p95"},
     false,
     nullptr,
     "  TMIN1  TMAX1  TAVE1  TSTD1  TMED1 TP95_1  TMIN2  TMAX2  TAVE2  TSTD2  TMED2 TP95_2  TMIN3  TMAX3  TAVE3  TSTD3"
     "  TMED3 TP95_3"},
    {"FahrenheitWithRawCountsInCommandLineOrder",
     {"--ellipse=0,0,79,59", "--unit=f", "--raw", "--region=5,5,20,9", "--stats=p99.5,std"},
     'F',
     {Shape(KR_REGION_ELLIPSE, {0, 0, 79, 59}), Shape(KR_REGION_RECTANGLE, {5, 5, 20, 9})},
     {"p99.5", "std"},
     true,
     nullptr,
     " TP99.5_1  TSTD1 TP99.5_2  TSTD2    RAVE1 RMIN1 RMAX1    RAVE2 RMIN2 RMAX2"},
    // Temperatures on the command line are in the unit too: 20 C reflected, a window at 10 C.
    {"RadiometryInCelsius",
     {"--unit=C", "--emissivity=0.9", "--reflected-temp=20", "--transmission=0.8,10", "--calibration=1.01,-0.5",
      "--point=60,20"},
     'C',
     {Shape(KR_REGION_POINT, {60, 20})},
     {"mean", "min", "max"},
     false,
     [](_KrDev* h) {
         // 20 C and 10 C from the command line, converted to kelvin.
         KrLib_SetEmissivity(h, 0.9);
         KrLib_SetReflectedTemp(h, 293.15);
         KrLib_SetTransmission(h, 0.8, 283.15);
         KrLib_SetCalibration(h, 1.01, -0.5);
     },
     "  TAVE1  TMIN1  TMAX1"},
};

INSTANTIATE_TEST_SUITE_P(Runs, DumpMeasure, testing::ValuesIn(kMeasureCases),
                         [](const testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.name); });

TEST(DumpRadiometry, LowEmissivityRaisesAHotSpotAndKelvinKeepsThePlainColumns)
{
    const std::string recording = Recording("hot", {"--model=2301", "--frames=3"});
    const ToolResult plain = Dump({"--read-kri=" + recording});
    // Equal output requires the tool's default unit to be kelvin.
    const ToolResult kelvin = Dump({"--read-kri=" + recording, "--unit=K"});
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(kelvin.out, plain.out); // the library's columns print as the rectangle scan does
    const ToolResult corrected = Dump({"--read-kri=" + recording, "--emissivity=0.5"});
    ASSERT_EQ(corrected.exitCode, 0);
    const auto before = Lines(plain.out), after = Lines(corrected.out);
    ASSERT_EQ(before.size(), after.size());
    // Column indexes 9 and 10 follow the eight fixed columns; halving emissivity must move 10 up
    // by over 30 and 9 down by over 10 on every frame.
    for (size_t i = 1; i < before.size(); ++i) {
        // The simulated hot spot (340 K) emits half of what the camera sees above the 293 K surroundings.
        EXPECT_GT(std::stod(Columns(after[i])[10]), std::stod(Columns(before[i])[10]) + 30) << after[i];
        EXPECT_LT(std::stod(Columns(after[i])[9]), std::stod(Columns(before[i])[9]) - 10) << after[i];
    }
}

TEST(DumpMeasureUsage, HelpDocumentsEveryMeasurementOption)
{
    // Usage goes to standard error; each option must start a line indented by two spaces.
    const std::string usage = RunTool(KORVAN_KORVANDUMP_BINARY, {"--help"}).err;
    for (const char* option : {"--point=", "--ellipse=", "--polygon=", "--stats=", "--unit=", "--emissivity=",
                               "--reflected-temp=", "--transmission=", "--calibration="})
        EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
    EXPECT_NE(usage.find("TMIN, TMAX, TAVE, TSTD, TMED"), std::string::npos);
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for a 80 x 60 recording
    const char* err;
};

void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class DumpMeasureErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DumpMeasureErrors, PrintOneErrorLineAndExitWith1)
{
    // Simulated once and shared by every error case that uses "@".
    static const std::string recording = Recording("errors", {"--model=2301", "--frames=2"});
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args)
        args.push_back(arg == "@" ? "--read-kri=" + recording : arg);
    const ToolResult r = Dump(args);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

// The frame is 80 x 60, so x = 80 lies outside and an ellipse from -1 starts outside.
const ErrorCase kMeasureErrors[] = {
    {"EmissivityZero", {"@", "--emissivity=0"}, "***ERROR:Invalid value after '--emissivity=' (0.01 to 1).\n"},
    {"EmissivityText", {"--emissivity=high"}, "***ERROR:Invalid value after '--emissivity=' (0.01 to 1).\n"},
    {"EmissivityCheckedBeforeTheCamera", {"--emissivity=2"}, "***ERROR:Invalid value after '--emissivity=' (0.01 to 1).\n"},
    {"ReflectedBelowAbsoluteZero", {"--reflected-temp=-300", "--unit=C"},
     "***ERROR:Invalid value after '--reflected-temp=' (above absolute zero).\n"},
    {"TransmissionWithoutTemperature", {"--transmission=0.5"}, "***ERROR:Invalid value after '--transmission=' (TAU,TEMP).\n"},
    {"TransmissionAboveOne", {"--transmission=1.5,300"},
     "***ERROR:Invalid value after '--transmission=' (TAU 0.01 to 1, TEMP above absolute zero).\n"},
    {"CalibrationGainZero", {"--calibration=0,1"}, "***ERROR:Invalid value after '--calibration=' (GAIN above 0).\n"},
    {"UnknownUnit", {"--unit=R"}, "***ERROR:Invalid value after '--unit=' (K, C or F).\n"},
    {"UnknownStatistic", {"--stats=min,mode"},
     "***ERROR:Unknown statistic 'mode' after '--stats=' (min, max, mean, std, median, p0 to p100).\n"},
    {"PercentileAbove100", {"--stats=p100.5"},
     "***ERROR:Unknown statistic 'p100.5' after '--stats=' (min, max, mean, std, median, p0 to p100).\n"},
    {"NineStatistics", {"--stats=min,min,min,min,min,min,min,min,min"},
     "***ERROR:Too many statistics after '--stats=' (at most 8).\n"},
    {"PointOfOneNumber", {"--point=3"}, "***ERROR:Invalid region after '--point=': '3' has 1 numbers; expected X,Y\n"},
    {"PolygonOfTwoVertices", {"--polygon=0,0,5,5"},
     "***ERROR:Invalid region after '--polygon=': '0,0,5,5' has 4 numbers; expected X,Y,X,Y,... (3 to 64 vertices)\n"},
    {"FifthRegionOfAnyKind", {"--point=1,1", "--region=0,0,1,1", "--ellipse=0,0,2,2", "--point=2,2", "--point=3,3"},
     "***ERROR:Too many regions.\n"},
    {"PointOutsideTheFrame", {"@", "--point=80,0"}, "***ERROR:Region outside the frame: --point=80,0\n"},
    {"EllipseOutsideTheFrame", {"@", "--ellipse=-1,0,10,10"}, "***ERROR:Region outside the frame: --ellipse=-1,0,10,10\n"},
    {"PolygonWithoutAPixel", {"@", "--polygon=0,0,5,5,10,10"}, "***ERROR:Region without a pixel: --polygon=0,0,5,5,10,10\n"},
};

INSTANTIATE_TEST_SUITE_P(Runs, DumpMeasureErrors, testing::ValuesIn(kMeasureErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

} // namespace
