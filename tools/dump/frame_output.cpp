// KORVANDump's per-frame work: frame filters, region statistics and the output lines.
#include "frame_output.h"

#include "record_format.h"
#include "region_columns.h"
#include "run_state.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace korvan::dump {
namespace {

constexpr unsigned kNoFfcInProgress = 3;
constexpr size_t kTimeColumnSize = 256;

struct RegionStatistics {
    double temperatureAverage = 0.0;
    double temperatureMin = 0.0;
    double temperatureMax = 0.0;
    double rawAverage = 0.0;
    double rawMin = 0.0;
    double rawMax = 0.0;
};

// The telemetry values the output lines show, read once per frame.
struct FrameTelemetry {
    int32_t time;
    int32_t timeAtFfc;
    unsigned ffcState;
    double fpaTemp;
    double fpaTempAtFfc;
    double housingTemp;
    double housingTempAtFfc;
};

FrameTelemetry ShownTelemetry(const KrTelemetry& telemetry)
{
    const MeasureOptions& m = State().measure;
    return FrameTelemetry{static_cast<int32_t>(telemetry.time),
                          static_cast<int32_t>(telemetry.timeAtFfc),
                          telemetry.ffcState,
                          InUnit(m, telemetry.fpaTemp / 100.0),
                          InUnit(m, telemetry.fpaTempAtFfc / 100.0),
                          InUnit(m, telemetry.housingTemp / 100.0),
                          InUnit(m, telemetry.housingTempAtFfc / 100.0)};
}

// True when the frame passes the filters of the command line.
bool PassesFilters(_KrDev* handle, const KrTelemetry& telemetry)
{
    const RunState& state = State();
    if (state.ignoreInvalidTelemetry && telemetry.revision != KrLib_GetSupportedTelemetryDataRevision(handle))
        return false;
    return !(state.ignoreFfc && telemetry.ffcState != kNoFfcInProgress);
}

void FormatDateTime(char* text, const DateTime& stamp)
{
    std::snprintf(text, kTimeColumnSize, "%02d/%02d:%02d:%02d.%03d", stamp.day, stamp.hour, stamp.minute, stamp.second,
                  stamp.millisecond);
}

// The first column: the wall clock in ms, the recording's frame time (`recorded`), or the local time
// now.
void FormatTimeColumn(const DateTime* recorded, char* text)
{
    const RunState& state = State();
    if (state.systemTick) {
        timeval now{};
        gettimeofday(&now, nullptr);
        const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
        std::snprintf(text, kTimeColumnSize, "%lld", ms);
        return;
    }
    DateTime stamp{};
    if (recorded != nullptr) {
        stamp = *recorded;
    } else {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        stamp.day = static_cast<uint16_t>(local.tm_mday);
        stamp.hour = static_cast<uint16_t>(local.tm_hour);
        stamp.minute = static_cast<uint16_t>(local.tm_min);
        stamp.second = static_cast<uint16_t>(local.tm_sec);
        stamp.millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
    }
    FormatDateTime(text, stamp);
}

// Appends printf output to `out`.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        out.append(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

// A rectangle of the command line as a library region.
KrRegion RectangleRegion(const Region& region)
{
    KrRegion rectangle{};
    rectangle.kind = KR_REGION_RECTANGLE;
    rectangle.count = 2;
    rectangle.x[0] = region.x1;
    rectangle.y[0] = region.y1;
    rectangle.x[1] = region.x2;
    rectangle.y[1] = region.y2;
    return rectangle;
}

// Frame lines wait for the column header. Delivery begins as soon as capture starts, before the main
// thread has written the header, and an unpaced recording would otherwise put frame lines above it.
std::atomic<bool> g_outputOpen{false};
std::mutex g_outputMutex;
std::condition_variable g_outputOpened;

void OpenOutput()
{
    {
        std::lock_guard lock(g_outputMutex);
        g_outputOpen.store(true);
    }
    g_outputOpened.notify_all();
}

void WaitForOutput()
{
    if (g_outputOpen.load())
        return;
    std::unique_lock lock(g_outputMutex);
    g_outputOpened.wait(lock, [] { return g_outputOpen.load(); });
}

// Advances the fill mark of a line buffer by what snprintf wrote, never past its end.
int Append(size_t size, int used, int written)
{
    if (written < 0)
        return used;
    const int total = used + written;
    return total < static_cast<int>(size) ? total : static_cast<int>(size) - 1;
}

const char* UnitSymbol()
{
    const char* symbol = KrLib_GetUnitSymbol(State().measure.unit);
    return symbol != nullptr ? symbol : "K";
}

} // namespace

// The statistics header as the text output has it, without its newline.
static std::string TextHeader()
{
    const RunState& state = State();
    char text[256];
    std::snprintf(text, sizeof text, "%15s %10s %10s %3s %6s %6s %6s %6s", "SYSTIME", "TIME", "TIME_FFC", "FCS", "FPAT",
                  "FPATFC", "HOUT", "HOUTFC");
    std::string header = text;
    if (state.measure.MeasuredByLibrary()) {
        header += RegionHeader(state.measure, state.raw);
    } else {
        for (int i = 1; i <= state.regionCount; ++i) {
            std::snprintf(text, sizeof text, " %5s%d %5s%d %5s%d", "TAVE", i, "TMIN", i, "TMAX", i);
            header += text;
        }
        if (state.raw) {
            for (int i = 1; i <= state.regionCount; ++i) {
                std::snprintf(text, sizeof text, " %7s%d %4s%d %4s%d", "RAVE", i, "RMIN", i, "RMAX", i);
                header += text;
            }
        }
    }
    return header;
}

void WriteColumnHeader()
{
    RunState& state = State();
    if (state.frameMode) {
        std::printf("          %15s %10s %10s %3s %6s %6s %6s %6s\n", "SYSTIME", "TIME", "TIME_FFC", "FCS", "FPAT",
                    "FPATFC", "HOUT", "HOUTFC");
        OpenOutput();
        return;
    }
    const std::string header = TextHeader();
    state.recordFields = RecordFields(header);
    if (state.format == OutputFormat::Text)
        std::printf("%s\n", header.c_str());
    else if (state.format == OutputFormat::Csv)
        std::printf("%s\n", CsvHeader(state.recordFields, UnitSymbol()).c_str());
    std::fflush(stdout);
    OpenOutput();
}

void AbandonOutput()
{
    OpenOutput();
}

// The start both formats share: the frame filters, then the decode into the image buffer. False
// drops the frame.
static bool FilterAndDecode(_KrDev* handle, unsigned char* frame, const KrTelemetry& telemetry, FrameBuffers& buffers,
                            unsigned int frameBytes)
{
    return PassesFilters(handle, telemetry) &&
           KrLib_Decode(handle, frame, buffers.image.data(), frameBytes, 0, 0) == KR_STATUS_OK;
}

FrameBuffers::FrameBuffers(unsigned width, unsigned height)
    : image(static_cast<size_t>(width) * height), temperatures(static_cast<size_t>(width) * height)
{
}

bool FormatStatistics(_KrDev* handle, unsigned char* frame, unsigned int length, const DateTime* recorded,
                      FrameBuffers& buffers, std::string& out)
{
    const RunState& state = State();
    if (length < state.frameBytesRead)
        return false;
    KrTelemetry telemetry{};
    KrLib_ReadTelemetry(handle, frame, &telemetry);
    const unsigned int frameBytes = static_cast<unsigned int>(buffers.image.size() * sizeof(uint16_t));
    if (!FilterAndDecode(handle, frame, telemetry, buffers, frameBytes))
        return false;

    // A region reads zeros when the frame has no table (its conversion failed).
    RegionStatistics statistics[kMaxRegions];
    const bool byLibrary = state.measure.MeasuredByLibrary();
    RegionValues values;
    if (byLibrary)
        MeasureRegions(handle, state.measure, buffers.image.data(), state.width, state.height, state.raw, &values);
    for (int i = 0; !byLibrary && i < state.regionCount; ++i) {
        RegionStatistics& s = statistics[i];
        const KrRegion region = RectangleRegion(state.regions[i]);
        KrRegionStats stats{};
        if (KrLib_MeasureRegion(handle, &region, nullptr, 0, nullptr, &stats) == KR_STATUS_OK) {
            s.temperatureAverage = stats.meanKelvin;
            // The minimum of temperatures starts at 1000 K: a region above that reports 1000.
            s.temperatureMin = std::min(1000.0, stats.minKelvin);
            s.temperatureMax = stats.maxKelvin;
        }
        // Raw counts as words at resolution 1.
        if (state.raw && KrLib_MeasureTableRegion(buffers.image.data(), state.width, state.height, 1, &region, nullptr,
                                                  0, nullptr, &stats) == KR_STATUS_OK) {
            s.rawAverage = stats.meanWord;
            s.rawMin = stats.minWord;
            s.rawMax = stats.maxWord;
        }
    }
    KrLib_FinishDecode(handle);

    char timeColumn[kTimeColumnSize];
    FormatTimeColumn(recorded, timeColumn);
    const FrameTelemetry t = ShownTelemetry(telemetry);

    char line[1024];
    int used = Append(sizeof line, 0,
                      std::snprintf(line, sizeof line, "%15s %10d %10d %3d %6.2lf %6.2lf %6.2lf %6.2lf", timeColumn,
                                    t.time, t.timeAtFfc, static_cast<int>(t.ffcState), t.fpaTemp, t.fpaTempAtFfc,
                                    t.housingTemp, t.housingTempAtFfc));
    if (byLibrary)
        used = Append(sizeof line, used,
                      std::snprintf(line + used, sizeof line - used, "%s",
                                    RegionColumns(state.measure, values, state.raw).c_str()));
    for (int i = 0; !byLibrary && i < state.regionCount; ++i) {
        used = Append(sizeof line, used,
                      std::snprintf(line + used, sizeof line - used, " %6.2lf %6.2lf %6.2lf",
                                    statistics[i].temperatureAverage, statistics[i].temperatureMin,
                                    statistics[i].temperatureMax));
    }
    if (state.raw && !byLibrary) {
        for (int i = 0; i < state.regionCount; ++i) {
            used = Append(sizeof line, used,
                          std::snprintf(line + used, sizeof line - used, " %8.2lf %5d %5d", statistics[i].rawAverage,
                                        static_cast<int>(statistics[i].rawMin),
                                        static_cast<int>(statistics[i].rawMax)));
        }
    }
    used = Append(sizeof line, used, std::snprintf(line + used, sizeof line - used, "\n"));
    if (state.format == OutputFormat::Text) {
        out.assign(line, static_cast<size_t>(used));
        return true;
    }
    // The same columns as a CSV row or a JSON object. A camera's JSON records also carry the frames
    // lost so far in the run.
    const std::string lost = state.format == OutputFormat::Jsonl && !state.read
                                 ? state.lostEarlier.With(handle).JsonFields()
                                 : std::string();
    out = FormatRecord(state.recordFields, std::string(line, static_cast<size_t>(used)),
                       state.format == OutputFormat::Csv, UnitSymbol(), lost);
    return true;
}

bool FormatFrameDump(_KrDev* handle, unsigned char* frame, unsigned int length, const DateTime* recorded,
                     FrameBuffers& buffers, std::string& out)
{
    const RunState& state = State();
    if (length < state.frameBytesRead)
        return false;
    KrTelemetry telemetry{};
    KrLib_ReadTelemetry(handle, frame, &telemetry);
    const unsigned int frameBytes = static_cast<unsigned int>(buffers.image.size() * sizeof(uint16_t));
    if (!FilterAndDecode(handle, frame, telemetry, buffers, frameBytes))
        return false;
    const double resolution = KrLib_GetLastTempResolution(handle);
    if (!state.raw && KrLib_GetTempTable(handle, buffers.temperatures.data(), frameBytes) != KR_STATUS_OK) {
        KrLib_FinishDecode(handle);
        return false;
    }

    char timeColumn[kTimeColumnSize];
    FormatTimeColumn(recorded, timeColumn);
    const FrameTelemetry t = ShownTelemetry(telemetry);
    out.clear();
    AppendFormat(out, "TELEMETRY %15s %10d %10d %3d %6.2lf %6.2lf %6.2lf %6.2lf\n", timeColumn, t.time, t.timeAtFfc,
                 static_cast<int>(t.ffcState), t.fpaTemp, t.fpaTempAtFfc, t.housingTemp, t.housingTempAtFfc);
    for (unsigned y = 0; y < state.height; ++y) {
        const size_t row = static_cast<size_t>(y) * state.width;
        for (unsigned x = 0; x < state.width; ++x) {
            if (state.raw)
                AppendFormat(out, "%d ", buffers.image[row + x]);
            else
                AppendFormat(out, "%6.2lf ", InUnit(state.measure, buffers.temperatures[row + x] / resolution));
        }
        out += '\n';
    }
    KrLib_FinishDecode(handle);
    return true;
}

// The recording's date and time of the frame the player delivers, or null for a camera.
static const DateTime* RecordedStamp(_KrDev* handle, DateTime& stamp)
{
    if (!State().read)
        return nullptr;
    KrLib_GetFileCurrentDateTime(handle, &stamp);
    return &stamp;
}

// Statistics records are flushed one by one in CSV and JSON lines, so log shippers and tail -f see
// each as it comes; the text lines go out with the run loop's flush.
void StatisticsCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void*)
{
    static std::string out; // the one delivery thread's
    WaitForOutput();        // the records' fields are known once the header is out
    DateTime stamp{};
    if (!FormatStatistics(handle, frame, length, RecordedStamp(handle, stamp), MainBuffers(), out))
        return;
    WriteFrameOutput(out, State().format != OutputFormat::Text);
}

void FrameDumpCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void*)
{
    static std::string out;
    WaitForOutput();
    DateTime stamp{};
    if (!FormatFrameDump(handle, frame, length, RecordedStamp(handle, stamp), MainBuffers(), out))
        return;
    WriteFrameOutput(out, true);
}

void WriteFrameOutput(const std::string& out, bool flush)
{
    // One call, so the main thread's flush never splits a record.
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (flush)
        std::fflush(stdout);
}

FrameBuffers& MainBuffers()
{
    static FrameBuffers buffers;
    return buffers;
}

} // namespace korvan::dump
