// KORVANDump's per-frame work: frame filters, region statistics and the output lines.
#ifndef KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H
#define KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H

#include "korvan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::dump {

// The working buffers of one thread that formats frames.
struct FrameBuffers {
    FrameBuffers() = default;
    FrameBuffers(unsigned width, unsigned height);
    std::vector<uint16_t> image;        // the decoder's raw words of the current frame
    std::vector<uint16_t> temperatures; // the current frame's temperature table
};

// The buffers of the library's delivery thread, sized by the set-up.
FrameBuffers& MainBuffers();

// Frame callbacks, run on the library's delivery thread.
void StatisticsCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);
void FrameDumpCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);

// One frame decoded on `handle` as the callbacks print it, into `out`: its statistics record, or its
// telemetry line and pixel table (--frame). `recorded`: the recording's date and time of the frame
// (null for a camera). False when the frame is dropped (a filter, a short frame, a failed decode).
bool FormatStatistics(_KrDev* handle, unsigned char* frame, unsigned int length, const DateTime* recorded,
                      FrameBuffers& buffers, std::string& out);
bool FormatFrameDump(_KrDev* handle, unsigned char* frame, unsigned int length, const DateTime* recorded,
                     FrameBuffers& buffers, std::string& out);
// Writes a frame's output to standard output in one call.
void WriteFrameOutput(const std::string& out, bool flush);

// The column header line, written once after capture has started. Frame lines wait for it.
void WriteColumnHeader();
// Lets frame lines through without a header, when capture failed to start.
void AbandonOutput();

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H
