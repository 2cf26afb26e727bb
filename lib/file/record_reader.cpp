// Reading the records of an open recording: a whole record, or only its stamp.
#include "file/record_reader.h"

#include "file/file_osdep.h"
#include "file/recording_format.h"

#include <cstring>
#include <new>

namespace korvan {

namespace {

// Reads the pieces in one go. A read cut short by the end of the file is the end; a failed read is an
// I/O error.
unsigned int ReadPieces(FILE* stream, const ReadPiece* pieces, size_t count, int64_t* got)
{
    int64_t wanted = 0;
    for (size_t i = 0; i < count; ++i)
        wanted += static_cast<int64_t>(pieces[i].size);
    *got = FileRead(stream, pieces, count);
    if (*got < 0)
        return KR_STATUS_FILE_IO_ERROR;
    return *got == wanted ? KR_STATUS_OK : KR_STATUS_END_OF_FILE;
}

// The sixth byte (the newline) is not looked at.
bool IsMarker(const void* marker)
{
    return std::memcmp(marker, kFrameMarker, 5) == 0;
}

unsigned int ReadMarker(FILE* stream)
{
    char marker[kFrameMarkerSize];
    int64_t got = 0;
    const ReadPiece piece{marker, sizeof marker};
    const unsigned int status = ReadPieces(stream, &piece, 1, &got);
    if (status != KR_STATUS_OK)
        return status;
    return IsMarker(marker) ? KR_STATUS_OK : KR_STATUS_INVALID_FILE_FORMAT;
}

// Skips bytes that the next read needs to be there; skipping past the end is caught by that read.
unsigned int Skip(FILE* stream, int64_t bytes)
{
    return bytes == 0 || FileSkip(stream, bytes) ? KR_STATUS_OK : KR_STATUS_FILE_IO_ERROR;
}

} // namespace

void MakeReadAhead(ReadAhead& ahead, uint64_t recordSize)
{
    constexpr uint64_t kReadAheadBytes = 256 * 1024;
    ahead = ReadAhead{};
    const auto capacity = static_cast<size_t>(kReadAheadBytes / recordSize * recordSize);
    if (capacity != 0)
        ahead.bytes.reset(new (std::nothrow) uint8_t[capacity]);
    if (ahead.bytes)
        ahead.capacity = capacity;
}

unsigned int ReadRecord(FILE* stream, ReadAhead& ahead, uint8_t* frame, uint32_t frameBytes, uint8_t* trailer,
                        uint32_t trailerSize)
{
    const size_t recordSize = kFrameMarkerSize + size_t{frameBytes} + trailerSize;
    if (ahead.end - ahead.begin >= recordSize) {
        const uint8_t* record = ahead.bytes.get() + ahead.begin;
        ahead.begin += recordSize;
        if (!IsMarker(record))
            return KR_STATUS_INVALID_FILE_FORMAT;
        std::memcpy(frame, record + kFrameMarkerSize, frameBytes);
        std::memcpy(trailer, record + kFrameMarkerSize + frameBytes, trailerSize);
        return KR_STATUS_OK;
    }
    // Part of a record is held only where the file ended within it: it is read again, whole, in case
    // the file has grown since.
    if (!ReturnReadAhead(stream, ahead))
        return KR_STATUS_FILE_IO_ERROR;
    char marker[kFrameMarkerSize];
    const ReadPiece pieces[] = {
        {marker, sizeof marker}, {frame, frameBytes}, {trailer, trailerSize}, {ahead.bytes.get(), ahead.capacity}};
    const int64_t got = FileRead(stream, pieces, ahead.capacity != 0 ? 4 : 3);
    if (got < 0)
        return KR_STATUS_FILE_IO_ERROR;
    if (static_cast<size_t>(got) > recordSize)
        ahead.end = static_cast<size_t>(got) - recordSize;
    if (got >= static_cast<int64_t>(sizeof marker) && !IsMarker(marker))
        return KR_STATUS_INVALID_FILE_FORMAT;
    return static_cast<size_t>(got) >= recordSize ? KR_STATUS_OK : KR_STATUS_END_OF_FILE;
}

bool ReturnReadAhead(FILE* stream, ReadAhead& ahead)
{
    const size_t held = ahead.end - ahead.begin;
    if (held != 0 && !FileSkip(stream, -static_cast<int64_t>(held)))
        return false;
    ahead.begin = 0;
    ahead.end = 0;
    return true;
}

unsigned int ProbeRecord(FILE* stream, uint32_t frameBytes, uint32_t trailerSize, KrFrameStamp* stamp)
{
    uint8_t bytes[kFrameStampSize];
    const ReadPiece stampPiece{bytes, sizeof bytes};
    int64_t got = 0;
    unsigned int status = ReadMarker(stream);
    if (status == KR_STATUS_OK)
        status = Skip(stream, frameBytes);
    if (status == KR_STATUS_OK)
        status = ReadPieces(stream, &stampPiece, 1, &got);
    if (status == KR_STATUS_OK)
        status = Skip(stream, static_cast<int64_t>(trailerSize) - kFrameStampSize);
    if (status == KR_STATUS_OK)
        *stamp = GetFrameStamp(bytes);
    return status;
}

} // namespace korvan
