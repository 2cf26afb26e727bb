// Linux halves of file access for recordings: 64-bit positions and sizes of stdio streams.
#ifndef KORVAN_FILE_FILE_OSDEP_H
#define KORVAN_FILE_FILE_OSDEP_H

#include <cstdint>
#include <cstdio>

namespace korvan {

// Size of the open file from the file system. False on failure.
bool FileSize(FILE* stream, int64_t* size);
// Absolute position. False on failure (a negative position fails).
bool FileSeek(FILE* stream, int64_t position);
// Position relative to the current one.
bool FileSkip(FILE* stream, int64_t bytes);
// Current position. False on failure.
bool FileTell(FILE* stream, int64_t* position);

} // namespace korvan

#endif // KORVAN_FILE_FILE_OSDEP_H
