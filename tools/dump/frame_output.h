// KORVANDump's per-frame work: frame filters, region statistics and the output lines.
#ifndef KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H
#define KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H

#include "korvan.h"

namespace korvan::dump {

// Frame callbacks, run on the library's delivery thread.
void StatisticsCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);
void FrameDumpCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);

// The column header line, written once after capture has started.
void WriteColumnHeader();

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H
