// Linux halves of file access for recordings: 64-bit positions, sizes and reads.
//
// A recording open for playback is read through its descriptor alone, never through the stream's
// buffer: a record then lands in the buffer the decode reads in one system call, without a copy, and
// the descriptor's position is the reading position. The stream only owns the descriptor.
#ifndef KORVAN_FILE_FILE_OSDEP_H
#define KORVAN_FILE_FILE_OSDEP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korvan {

// One part of a read: the next `size` bytes of the file go to `data`.
struct ReadPiece {
    void* data;
    size_t size;
};

// Reads the pieces in order from the current position. Returns the bytes read, fewer than asked only
// at the end of the file, or -1 on failure (errno tells why).
int64_t FileRead(FILE* stream, const ReadPiece* pieces, size_t count);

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
