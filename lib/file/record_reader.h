// Reading the records of an open recording: a whole record, or only its stamp.
#ifndef KORVAN_FILE_RECORD_READER_H
#define KORVAN_FILE_RECORD_READER_H

#include "core/device.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace korvan {

// Whole records read beyond the one asked for, so that most records of a recording played from start
// to end cost no system call. The held bytes, from `begin` to `end`, come just before the descriptor's
// position, which is therefore ahead of the reader's own.
struct ReadAhead {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0; // 0: nothing is read ahead
    size_t begin = 0;
    size_t end = 0;
};

// Gives `ahead` room for whole records, about 256 KB of them, so that one system call brings several
// records of a small sensor; none when one record is larger or the memory is not there (reading goes on
// without).
void MakeReadAhead(ReadAhead& ahead, uint64_t recordSize);

// Results of the readers, as statuses:
//   KR_STATUS_OK                    the record was read
//   KR_STATUS_END_OF_FILE           the file ended before the record did (a record cut short is the end)
//   KR_STATUS_INVALID_FILE_FORMAT   the marker is not "FRAME"
//   KR_STATUS_FILE_IO_ERROR         a read or a seek failed
//
// Reads the record at the current position: marker, frameBytes bytes into `frame`, trailerSize
// bytes into `trailer`. It comes from the bytes `ahead` holds when they hold it whole, otherwise from
// the file in one read, straight into the buffers, which also fills `ahead` again. On failure
// the buffers may hold part of the record and the position may lie anywhere within it.
unsigned int ReadRecord(FILE* stream, ReadAhead& ahead, uint8_t* frame, uint32_t frameBytes, uint8_t* trailer,
                        uint32_t trailerSize);

// Gives the held bytes back to the file: the position becomes that of the next record to read. Every
// other use of the position comes after this. False when the seek fails.
bool ReturnReadAhead(FILE* stream, ReadAhead& ahead);

// Reads only the marker and the stamp of the record at the current position, skipping the frame and
// the rest of the trailer; the position ends at the next record.
unsigned int ProbeRecord(FILE* stream, uint32_t frameBytes, uint32_t trailerSize, KrFrameStamp* stamp);

} // namespace korvan

#endif // KORVAN_FILE_RECORD_READER_H
