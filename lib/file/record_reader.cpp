// Reading the records of an open recording: a whole record, or only its stamp.
#include "file/record_reader.h"

#include "file/file_osdep.h"
#include "file/recording_format.h"

#include <cerrno>
#include <cstring>

namespace korvan {

namespace {

unsigned int ReadExact(FILE* stream, void* buffer, size_t size)
{
    errno = 0;
    if (std::fread(buffer, 1, size, stream) == size)
        return KR_STATUS_OK;
    if (std::feof(stream))
        return KR_STATUS_END_OF_FILE;
    return errno != 0 ? KR_STATUS_FILE_IO_ERROR : KR_STATUS_INVALID_FILE_FORMAT;
}

unsigned int ReadMarker(FILE* stream)
{
    char marker[kFrameMarkerSize];
    unsigned int status = ReadExact(stream, marker, sizeof marker);
    if (status != KR_STATUS_OK)
        return status;
    // The sixth byte (the newline) is not looked at.
    return std::memcmp(marker, kFrameMarker, 5) == 0 ? KR_STATUS_OK : KR_STATUS_INVALID_FILE_FORMAT;
}

// Skips bytes that the next read needs to be there; skipping past the end is caught by that read.
unsigned int Skip(FILE* stream, int64_t bytes)
{
    return bytes == 0 || FileSkip(stream, bytes) ? KR_STATUS_OK : KR_STATUS_FILE_IO_ERROR;
}

} // namespace

unsigned int ReadRecord(FILE* stream, uint8_t* frame, uint32_t frameBytes, uint8_t* trailer, uint32_t trailerSize)
{
    unsigned int status = ReadMarker(stream);
    if (status == KR_STATUS_OK)
        status = ReadExact(stream, frame, frameBytes);
    if (status == KR_STATUS_OK)
        status = ReadExact(stream, trailer, trailerSize);
    return status;
}

unsigned int ProbeRecord(FILE* stream, uint32_t frameBytes, uint32_t trailerSize, KrFrameStamp* stamp)
{
    uint8_t bytes[kFrameStampSize];
    unsigned int status = ReadMarker(stream);
    if (status == KR_STATUS_OK)
        status = Skip(stream, frameBytes);
    if (status == KR_STATUS_OK)
        status = ReadExact(stream, bytes, sizeof bytes);
    if (status == KR_STATUS_OK)
        status = Skip(stream, static_cast<int64_t>(trailerSize) - kFrameStampSize);
    if (status == KR_STATUS_OK)
        *stamp = GetFrameStamp(bytes);
    return status;
}

} // namespace korvan
