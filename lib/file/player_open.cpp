// Opening a recording as a handle of its own: header, model geometry and the derived quantities.
#include "core/internal.h"
#include "core/owned.h"
#include "file/file_osdep.h"
#include "file/recording_format.h"

#include <memory>

namespace {

using korvan::FilePtr;

// Deleter that hands the handle to KrLib_Release, so any early return in OpenRecording frees a
// half-built handle instead of leaking it.
struct HandleRelease {
    void operator()(_KrDev* handle) const { KrLib_Release(handle); }
};
using HandlePtr = std::unique_ptr<_KrDev, HandleRelease>;

// Seeks to an absolute position and reads one stamp; a failed seek, or a short read from a file
// that ends there, both count as an I/O error.
unsigned int ReadStampAt(FILE* stream, int64_t position, KrFrameStamp* stamp)
{
    uint8_t bytes[korvan::kFrameStampSize];
    const korvan::ReadPiece piece{bytes, sizeof bytes};
    if (!korvan::FileSeek(stream, position) || korvan::FileRead(stream, &piece, 1) != sizeof bytes)
        return KR_STATUS_FILE_IO_ERROR;
    *stamp = korvan::GetFrameStamp(bytes);
    return KR_STATUS_OK;
}

// Reads the header into the new handle, applies the model table and checks the file against it,
// then computes the derived quantities. The stream is left at the first record.
unsigned int ReadRecordingLayout(_KrDev* handle, FILE* stream, int64_t fileSize)
{
    char line[korvan::kHeaderLineLimit];
    size_t length = 0;
    if (unsigned int status = korvan::ReadHeaderLine(stream, line, &length))
        return status;
    korvan::RecordingHeader header;
    if (unsigned int status = korvan::ParseRecordingHeader(line, length, &header))
        return status;
    // The position right after the header line is where the first record starts.
    int64_t dataStart = 0;
    if (!korvan::FileTell(stream, &dataStart))
        return KR_STATUS_FILE_IO_ERROR;

    korvan::ApplyRecordingHeader(handle, header);
    // The model table is applied from the header first, so the geometry check compares the file
    // against the model's frame spec; the file must carry height + extraLines + 1 lines.
    KrLib_Priv_SetFrameSpecByVIDPID(handle);
    if (header.width != handle->width || header.lines != handle->height + handle->extraLines + 1)
        return KR_STATUS_INVALID_FILE_FORMAT;

    const int64_t recordSize = static_cast<int64_t>(korvan::RecordSize(handle->width, handle->frameBytes));
    // Integer division drops a trailing partial record: with dataStart 100, recordSize 300 and
    // fileSize 1050, 950 / 300 gives 3 records, the last at 100 + 2 * 300 = 700, and 50 bytes are
    // ignored.
    const int64_t records = fileSize > dataStart ? (fileSize - dataStart) / recordSize : 0;
    if (records == 0)
        return KR_STATUS_INVALID_FILE_FORMAT;
    const int64_t lastRecordPos = dataStart + (records - 1) * recordSize;
    // The stamp sits at the start of the trailer, right after the marker and the frame.
    const int64_t stampOffset = korvan::kFrameMarkerSize + static_cast<int64_t>(handle->frameBytes);
    KrFrameStamp head{};
    KrFrameStamp last{};
    if (unsigned int status = ReadStampAt(stream, dataStart + stampOffset, &head))
        return status;
    if (unsigned int status = ReadStampAt(stream, lastRecordPos + stampOffset, &last))
        return status;
    // Reading the two stamps moved the position, so it is put back at the first record for the
    // player.
    if (!korvan::FileSeek(stream, dataStart))
        return KR_STATUS_FILE_IO_ERROR;

    handle->dataStart = static_cast<uint64_t>(dataStart);
    handle->lastRecordPos = static_cast<uint64_t>(lastRecordPos);
    handle->headTimeOffset = head.timeOffset;
    handle->headDateTime = head.dateTime;
    // Both come from the last record's stamp: its offset and its frame number, not a count of the
    // records.
    handle->fileTimeLength = last.timeOffset;
    handle->fileFrames = last.frameNumber;
    return KR_STATUS_OK;
}

// Shared by both set-ups: the new handle plays the file, ready, with nothing started.
unsigned int OpenRecording(const char* path, _KrDev** out)
{
    FILE* opened = nullptr;
    int64_t fileSize = 0;
    if (unsigned int status = KrLib_Priv_OsDepOpenRegularFile(path, &opened, &fileSize))
        return status;
    FilePtr stream(opened);
    _KrDev* created = nullptr;
    if (unsigned int status = KrLib_CreateWithoutConnect(&created))
        return status;
    // From here an early return releases the new handle; the stream is moved into it only after
    // the layout checks out.
    HandlePtr handle(created);
    if (unsigned int status = ReadRecordingLayout(handle.get(), stream.get(), fileSize))
        return status;
    handle->isPlayback = 1;
    handle->fileStream = std::move(stream);
    // Set last, once the stream and playback flag are in place.
    handle->ready.store(1);
    *out = handle.release();
    return KR_STATUS_OK;
}

} // namespace

extern "C" {

unsigned int KrLib_FileReadSetup(_KrDev** handleOut, const char* path, KrFrameCallback frameCallback,
                                 KrEofCallback eofCallback, void* userData)
{
    // Normal playback delivers through the callbacks, so both are required.
    if (!handleOut || !path || !frameCallback || !eofCallback)
        return KR_STATUS_INVALID_VALUE;
    _KrDev* handle = nullptr;
    if (unsigned int status = OpenRecording(path, &handle))
        return status;
    handle->passiveMode = 0;
    handle->fileFrameCallback = frameCallback;
    handle->fileEofCallback = eofCallback;
    handle->fileUserData = userData;
    *handleOut = handle;
    return KR_STATUS_OK;
}

unsigned int KrLib_FileReadPassiveSetup(_KrDev** handleOut, const char* path)
{
    if (!handleOut || !path)
        return KR_STATUS_INVALID_VALUE;
    _KrDev* handle = nullptr;
    if (unsigned int status = OpenRecording(path, &handle))
        return status;
    // A passive handle has no callbacks: its frames are pulled through KrLib_FileReadPassiveNext.
    handle->passiveMode = 1;
    handle->fileFrameCallback = nullptr;
    handle->fileEofCallback = nullptr;
    *handleOut = handle;
    return KR_STATUS_OK;
}

} // extern "C"
