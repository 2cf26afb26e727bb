// KORVANDump's per-frame work: frame filters, region statistics and the output lines.
#ifndef KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H
#define KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H

#include "korvan.h"

namespace korvan::dump {

// Frame callbacks, run on the library's delivery thread.
void StatisticsCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);
void FrameDumpCallback(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);

// The column header line, written once after capture has started. Frame lines wait for it.
void WriteColumnHeader();
// Lets frame lines through without a header, when capture failed to start.
void AbandonOutput();

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_FRAME_OUTPUT_H
