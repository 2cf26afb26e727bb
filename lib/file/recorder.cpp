// The recorder: writes the raw frames of a camera handle, stamped, into a recording file through the
// one writer of the format. A playback handle has no recorder: every recorder call on it answers 22.
#include "core/handle_call.h"
#include "file/recording_format.h"

#include <new>

void KrRecordingWriterDelete::operator()(korvan::RecordingFileWriter* writer) const
{
    delete writer; // its destructor closes the file
}

namespace {

using korvan::HandleCall;
using korvan::HandleLock;
using korvan::ScopedLock;

uint16_t FirstTelemetryWord(const _KrDev* handle, const unsigned char* frame)
{
    const unsigned char* word = frame + handle->imageBytes;
    return static_cast<uint16_t>(word[0] << 8 | word[1]);
}

// Writes one offered frame, stamped by the clock or, when `given` is not null, with its time offset and
// date and time. 0 when it was written or skipped; the file error when it could not be written, now or
// earlier (after a failed write the file takes no further frame: a half-written record would misalign
// every record after it).
unsigned int RecordFrame(_KrDev* handle, const unsigned char* frame, unsigned int size,
                         const KrFrameStamp* given = nullptr)
{
    int64_t now = given ? 0 : KrLib_Priv_GetSysTime();
    uint64_t unset = 0;
    if (!given)
        handle->timeBase.compare_exchange_strong(unset, static_cast<uint64_t>(now));
    // A block shorter than a raw frame of this camera cannot be read for its revision, nor recorded.
    if (size < handle->frameBytes || FirstTelemetryWord(handle, frame) != handle->telemetryRevision)
        return KR_STATUS_OK;

    ScopedLock lock(handle->fileLock);
    if (!handle->recordingWriter)
        return KR_STATUS_OK; // stopped meanwhile
    if (handle->fileError.load() != KR_STATUS_OK)
        return handle->fileError.load();
    KrFrameStamp stamp{};
    if (given) {
        stamp = *given;
    } else {
        int64_t offset = now - static_cast<int64_t>(handle->timeBase.load());
        stamp.timeOffset = offset > 0 ? static_cast<uint64_t>(offset) : 0; // the wall clock may step back
        KrLib_Priv_GetLocalDateTime(&stamp.dateTime);
    }
    stamp.frameNumber = ++handle->frameCounter;
    // Only frameBytes bytes: a driver buffer may be longer than the frame it holds.
    unsigned int status = handle->recordingWriter->Add(frame, stamp);
    if (status != KR_STATUS_OK)
        handle->fileError.store(status);
    return status;
}

// The pre-processing hook of the capture path.
void RecorderHook(_KrDev* handle, unsigned char* frame, unsigned int length)
{
    RecordFrame(handle, frame, length);
}

// The checks every set-up makes after the common opening; fileLock is held.
unsigned int CheckCanSetUp(const _KrDev* handle, const char* path)
{
    if (!path)
        return KR_STATUS_NULL_POINTER;
    if (handle->isPlayback || handle->recordingWriter)
        return KR_STATUS_INVALID_STATE;
    return KR_STATUS_OK;
}

// Creates the file and writes the header; fileLock is held and the checks are done.
unsigned int OpenRecordingFile(_KrDev* handle, const char* path)
{
    std::unique_ptr<korvan::RecordingFileWriter, KrRecordingWriterDelete> writer(
        new (std::nothrow) korvan::RecordingFileWriter);
    if (!writer)
        return KR_STATUS_NO_MEMORY;
    const unsigned int status = writer->Open(path, korvan::RecordingIdentityOf(handle));
    if (status == KR_STATUS_NO_MEMORY)
        return status;
    if (status != KR_STATUS_OK)
        return KR_STATUS_FILE_IO_ERROR;
    handle->fileError.store(KR_STATUS_OK);
    handle->recordingWriter = std::move(writer);
    return KR_STATUS_OK;
}

// A recorder call on a camera handle that records: the common opening, then the recorder's state.
// Stopping also works on a camera that is lost, so that the file is still closed.
class RecorderCall {
public:
    RecorderCall(_KrDev* handle, HandleLock lock, bool needReady = true)
        : call_(handle, lock, {.clearError = true, .needReady = needReady})
    {
        if (call_.failed())
            status_ = call_.status();
        else if (handle->isPlayback)
            status_ = KR_STATUS_INVALID_STATE;
        else if (!handle->recordingWriter)
            status_ = handle->ready.load() ? KR_STATUS_INVALID_STATE : KR_STATUS_DEVICE_NOT_READY;
    }
    bool failed() const { return status_ != KR_STATUS_OK; }
    unsigned int status() const { return status_; }

private:
    HandleCall call_;
    unsigned int status_ = KR_STATUS_OK;
};

} // namespace

extern "C" {

unsigned int KrLib_FileWriteSetup(_KrDev* handle, const char* path)
{
    HandleCall call(handle, HandleLock::File);
    if (call.failed())
        return call.status();
    if (unsigned int status = CheckCanSetUp(handle, path))
        return status;
    return OpenRecordingFile(handle, path);
}

unsigned int KrLib_FileWritePassiveSetup(_KrDev* handle, const char* path, unsigned int frameRateNumerator,
                                         unsigned int frameRateDenominator)
{
    HandleCall call(handle, HandleLock::File);
    if (call.failed())
        return call.status();
    if (unsigned int status = CheckCanSetUp(handle, path))
        return status;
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
    RecorderCall call(handle, HandleLock::File);
    if (call.failed())
        return call.status();
    handle->timeBase.store(0);
    handle->frameCounter = 0;
    if (!handle->passiveMode)
        KrLib_Priv_OsDepSetPreProc(handle, RecorderHook);
    return KR_STATUS_OK;
}

unsigned int KrLib_FileWritePassiveAdd(_KrDev* handle, unsigned char* frame, unsigned int size)
{
    HandleCall call(handle, HandleLock::None, korvan::kDeviceCall);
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

unsigned int KrLib_FileWritePassiveAddStamped(_KrDev* handle, unsigned char* frame, unsigned int size,
                                              unsigned long long timeOffset, const DateTime* dateTime)
{
    HandleCall call(handle, HandleLock::None, korvan::kDeviceCall);
    if (call.failed())
        return call.status();
    if (!frame || !dateTime)
        return KR_STATUS_NULL_POINTER;
    if (size < handle->frameBytes)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    if (handle->isPlayback)
        return KR_STATUS_INVALID_STATE;
    KrFrameStamp stamp{};
    stamp.timeOffset = timeOffset;
    stamp.dateTime = *dateTime;
    return RecordFrame(handle, frame, size, &stamp);
}

// A camera lost (unplugged, reconnected or invalidated) while recording still has its file flushed
// and closed here: 0 when the file is complete, 23 when a write or the close failed.
unsigned int KrLib_FileWriteStop(_KrDev* handle)
{
    {
        RecorderCall call(handle, HandleLock::File, false);
        if (call.failed())
            return call.status();
    }
    // Removed before the lock is taken again: a frame already on its way finds the writer gone and is
    // dropped.
    if (!handle->passiveMode)
        KrLib_Priv_OsDepSetPreProc(handle, nullptr);
    ScopedLock lock(handle->fileLock);
    if (!handle->recordingWriter)
        return KR_STATUS_INVALID_STATE; // stopped on another thread meanwhile
    handle->passiveMode = 0;
    const unsigned int status = handle->recordingWriter->Close();
    handle->recordingWriter.reset();
    return status;
}

} // extern "C"
