// Reading the records of an open recording: a whole record, or only its stamp.
#ifndef KORVAN_FILE_RECORD_READER_H
#define KORVAN_FILE_RECORD_READER_H

#include "core/device.h"

#include <cstdint>
#include <cstdio>

namespace korvan {

// Results of the readers, as statuses:
//   KR_STATUS_OK                    the record was read
//   KR_STATUS_END_OF_FILE           the file ended before the record did (a record cut short is the end)
//   KR_STATUS_INVALID_FILE_FORMAT   the marker is not "FRAME"
//   KR_STATUS_FILE_IO_ERROR         a read or a seek failed
//
// Reads the record at the current position: marker, frameBytes bytes into `frame`, trailerSize
// bytes into `trailer`. On failure the buffers may hold part of the record and the position may lie
// anywhere within it.
unsigned int ReadRecord(FILE* stream, uint8_t* frame, uint32_t frameBytes, uint8_t* trailer, uint32_t trailerSize);

// Reads only the marker and the stamp of the record at the current position, skipping the frame and
// the rest of the trailer; the position ends at the next record.
unsigned int ProbeRecord(FILE* stream, uint32_t frameBytes, uint32_t trailerSize, KrFrameStamp* stamp);

} // namespace korvan

#endif // KORVAN_FILE_RECORD_READER_H
