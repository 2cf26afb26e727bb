// The recorder: writes the raw frames of a camera handle, stamped, into a recording file.
#include "core/handle_call.h"
#include "file/recording_format.h"

#include <cstdlib>

namespace {

using korvan::HandleCall;
using korvan::HandleLock;
using korvan::ScopedLock;

// A handle records when it holds a stream that is not a recording it plays.
bool IsRecording(const _KrDev* handle)
{
    return handle->fileStream && !handle->isPlayback;
}

uint16_t FirstTelemetryWord(const _KrDev* handle, const unsigned char* frame)
{
    const unsigned char* word = frame + handle->imageBytes;
    return static_cast<uint16_t>(word[0] << 8 | word[1]);
}

// Writes one offered frame. 0 when it was written or skipped; the file error when it could not be
// written, now or earlier (after a failed write the file takes no further frame: a half-written
// record would misalign every record after it).
unsigned int RecordFrame(_KrDev* handle, const unsigned char* frame, unsigned int size)
{
    if (handle->isPlayback)
        return KR_STATUS_OK; // timeBase belongs to the player there
    int64_t now = KrLib_Priv_GetSysTime();
    uint64_t unset = 0;
    handle->timeBase.compare_exchange_strong(unset, static_cast<uint64_t>(now));
    // A block shorter than a raw frame of this camera cannot be read for its revision, nor recorded.
    if (size < handle->frameBytes || FirstTelemetryWord(handle, frame) != handle->telemetryRevision)
        return KR_STATUS_OK;

    ScopedLock lock(handle->fileLock);
    if (!handle->fileStream)
        return KR_STATUS_OK; // stopped meanwhile
    if (handle->fileError.load() != KR_STATUS_OK)
        return handle->fileError.load();
    int64_t offset = now - static_cast<int64_t>(handle->timeBase.load());
    KrFrameStamp stamp{};
    stamp.timeOffset = offset > 0 ? static_cast<uint64_t>(offset) : 0; // the wall clock may step back
    stamp.frameNumber = ++handle->frameCounter;
    KrLib_Priv_GetLocalDateTime(&stamp.dateTime);
    korvan::PutFrameStamp(handle->trailerBuf, stamp);
    // Only frameBytes bytes: a driver buffer may be longer than the frame it holds.
    unsigned int status =
        korvan::WriteRecord(handle->fileStream, frame, handle->frameBytes, handle->trailerBuf, handle->trailerSize);
    if (status != KR_STATUS_OK)
        handle->fileError.store(status);
    return status;
}

// The pre-processing hook of the capture path.
void RecorderHook(_KrDev* handle, unsigned char* frame, unsigned int length)
{
    RecordFrame(handle, frame, length);
}

// Creates the file and writes the header; fileLock is held and the checks are done.
unsigned int OpenRecordingFile(_KrDev* handle, const char* path)
{
    FILE* stream = KrLib_Priv_OsDepFOpen(path, "wb");
    if (!stream)
        return KR_STATUS_FILE_IO_ERROR;
    if (korvan::WriteRecordingHeader(stream, korvan::RecordingIdentityOf(handle)) != KR_STATUS_OK) {
        std::fclose(stream);
        return KR_STATUS_FILE_IO_ERROR;
    }
    uint32_t trailerSize = 2 * handle->width;
    auto* trailer = static_cast<uint8_t*>(std::calloc(trailerSize, 1));
    if (!trailer) {
        std::fclose(stream);
        return KR_STATUS_NO_MEMORY;
    }
    handle->trailerBuf = trailer;
    handle->trailerSize = trailerSize;
    handle->fileError.store(KR_STATUS_OK);
    handle->fileStream = stream;
    return KR_STATUS_OK;
}

} // namespace

extern "C" {

unsigned int KrLib_FileWriteSetup(_KrDev* handle, const char* path)
{
    HandleCall call(handle, HandleLock::File);
    if (call.failed())
        return call.status();
    if (!path)
        return KR_STATUS_NULL_POINTER;
    if (handle->fileStream)
        return KR_STATUS_INVALID_STATE;
    return OpenRecordingFile(handle, path);
}

unsigned int KrLib_FileWritePassiveSetup(_KrDev* handle, const char* path, unsigned int frameRateNumerator,
                                         unsigned int frameRateDenominator)
{
    HandleCall call(handle, HandleLock::File);
    if (call.failed())
        return call.status();
    if (!path)
        return KR_STATUS_NULL_POINTER;
    if (handle->fileStream)
        return KR_STATUS_INVALID_STATE;
    handle->frameRateNumerator = frameRateNumerator;
    handle->frameRateDenominator = frameRateDenominator;
    handle->passiveMode = 1;
    unsigned int status = OpenRecordingFile(handle, path);
    if (status != KR_STATUS_OK) {
        handle->passiveMode = 0;
        handle->frameRateNumerator = 0;
        handle->frameRateDenominator = 0;
    }
    return status;
}

unsigned int KrLib_FileWriteStart(_KrDev* handle)
{
    HandleCall call(handle, HandleLock::File);
    if (call.failed())
        return call.status();
    if (!IsRecording(handle))
        return KR_STATUS_INVALID_STATE;
    handle->timeBase.store(0);
    handle->frameCounter = 0;
    if (!handle->passiveMode)
        KrLib_Priv_OsDepSetPreProc(handle, RecorderHook);
    return KR_STATUS_OK;
}

unsigned int KrLib_FileWritePassiveAdd(_KrDev* handle, unsigned char* frame, unsigned int size)
{
    HandleCall call(handle, HandleLock::None);
    if (call.failed())
        return call.status();
    if (!frame)
        return KR_STATUS_NULL_POINTER;
    if (size < handle->frameBytes)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    if (handle->isPlayback)
        return KR_STATUS_INVALID_STATE;
    return RecordFrame(handle, frame, size);
}

unsigned int KrLib_FileWriteStop(_KrDev* handle)
{
    HandleCall call(handle, HandleLock::None);
    if (call.failed())
        return call.status();
    if (!IsRecording(handle))
        return KR_STATUS_INVALID_STATE;
    // Removed before the lock is taken: a frame already on its way finds the stream gone and is dropped.
    if (!handle->passiveMode)
        KrLib_Priv_OsDepSetPreProc(handle, nullptr);
    ScopedLock lock(handle->fileLock);
    handle->passiveMode = 0;
    bool closeFailed = std::fclose(handle->fileStream) != 0;
    handle->fileStream = nullptr;
    std::free(handle->trailerBuf);
    handle->trailerBuf = nullptr;
    if (closeFailed)
        return KR_STATUS_FILE_IO_ERROR;
    return handle->fileError.load();
}

} // extern "C"
