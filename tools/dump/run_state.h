// The process-wide state of one KORVANDump run: options, regions, buffers and the stop flag.
#ifndef KORVAN_TOOLS_DUMP_RUN_STATE_H
#define KORVAN_TOOLS_DUMP_RUN_STATE_H

#include "frame_losses.h"
#include "measure_options.h"
#include "record_format.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace korvan::dump {

struct Region {
    uint16_t x1 = 0;
    uint16_t y1 = 0;
    uint16_t x2 = 0;
    uint16_t y2 = 0;
};

// How frame records are written: today's columns, CSV, or one JSON object per line.
enum class OutputFormat { Text, Csv, Jsonl };

// Filled by the command line and the set-up before frames flow; only read afterwards.
struct RunState {
    bool ignoreFfc = false;
    bool ignoreInvalidTelemetry = false;
    bool systemTick = false;
    bool raw = false;
    bool frameMode = false;
    OutputFormat format = OutputFormat::Text;
    std::vector<RecordField> recordFields; // CSV and JSON lines: the columns, set with the header
    unsigned int circumferenceCorrection = 1;
    unsigned int windowCorrection = 0;
    int undistortion = -1; // -1: leave the library's default
    bool waitConnect = false;
    bool write = false;
    bool read = false;
    std::string filePath;
    bool hasDevicePath = false;
    std::string devicePath;
    bool bySerial = false;
    uint64_t serial = 0;
    bool reconnect = false; // wait for the same camera after a loss, and go on
    unsigned threads = 1;   // decoding threads of --read-kri (--threads=)
    bool threadsAsked = false; // --threads= given: not fewer for a short recording
    FrameLosses lostEarlier; // by the camera sessions before the current one; written between sessions
    Region regions[kMaxRegions];
    int regionCount = 0;
    MeasureOptions measure; // every region in command-line order, statistics, unit, radiometry

    uint16_t width = 0;
    uint16_t height = 0;
    unsigned int frameBytesRead = 0; // a delivered frame shorter than this is dropped unread
};

RunState& State();

// Set from the stop-signal handler (SIGHUP; SIGINT and SIGTERM once running) and the end-of-recording
// callback; read by the run loop.
extern std::atomic<bool> g_stop;
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_RUN_STATE_H
