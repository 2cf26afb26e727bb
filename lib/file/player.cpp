// The player: reads the records of an open recording, paces them by their stamps and delivers them.
#include "file/player.h"

#include "core/handle_call.h"
#include "file/play_state.h"
#include "file/read_context.h"
#include "file/record_reader.h"
#include "file/recording_format.h"

#include <algorithm>
#include <new>

void KrReadContextDelete::operator()(ReadContext* context) const
{
    delete context;
}

namespace {

using korvan::HandleCall;
using korvan::HandleLock;
using korvan::PlayEvent;
using korvan::PlayTransition;
using korvan::ScopedLock;

// Every wait of the player is a timed wait in steps of at most this long, so that it re-checks its
// state even if a notification went astray.
constexpr unsigned int kWaitStepMs = 1000;

enum class Next { End, GoOn };

int64_t Now()
{
    return KrLib_Priv_GetSysTime();
}

KrPlayState State(const _KrDev* handle)
{
    return handle->playState.load();
}

// Pause wait (fileLock held): parks until resumed or stopped.
void PauseWait(_KrDev* handle)
{
    handle->playerParked.store(1);
    handle->pacingRestart.store(1);
    while (korvan::PlayPaused(State(handle)))
        handle->fileWakeCond.Wait(&handle->fileLock, kWaitStepMs);
    handle->playerParked.store(0);
    handle->pauseAckCond.NotifyAll();
}

// End of the file (fileLock held): notice, then park until a seek or a stop.
Next EndOfFile(_KrDev* handle, ReadContext* context)
{
    korvan::MarkEndOfFile(handle);
    if (!handle->passiveMode) {
        handle->playerParked.store(1);
        while (korvan::PlayAtEnd(State(handle)))
            handle->fileWakeCond.Wait(&handle->fileLock, kWaitStepMs);
        handle->playerParked.store(0);
    }
    context->pacingClock = Now();
    return Next::GoOn;
}

// A read failure ends playing (fileLock held). The player thread tells a caller who waits for the end
// of the recording through the end-of-file callback, called once, with KrLib_GetFileError() already
// nonzero and KrLib_GetFileReadEOF() 0; a passive reader gets the status from its read.
void ReportFailure(_KrDev* handle, unsigned int status)
{
    handle->fileError.store(status);
    PlayTransition(handle, PlayEvent::Fail);
    if (!handle->passiveMode && handle->fileEofCallback)
        handle->fileEofCallback(handle, handle->fileUserData);
}

// Milliseconds from the start of pacing until the frame is due at the given speed.
int64_t DueMs(uint64_t timeOffset, uint64_t timeBase, double speed)
{
    // Offsets come from the file: an earlier stamp than the base is due at once, and an absurd one
    // is kept within range (the wait is woken by any stop, pause, seek or speed change).
    double span = static_cast<double>(static_cast<int64_t>(timeOffset - timeBase));
    double due = std::clamp(span / speed, 0.0, 1e15);
    return static_cast<int64_t>(due);
}

// Reads the next record and, in normal mode, paces and delivers it. `buffer` receives the frame in
// passive mode; the thread reads into the working record. End means the caller stops reading.
Next ReadNextFrame(_KrDev* handle, uint8_t* buffer)
{
    ReadContext* context = nullptr;
    uint8_t* frame = nullptr;
    KrFrameStamp stamp{};
    double speed = 0.0;
    bool passive = false;
    {
        ScopedLock lock(handle->fileLock);
        if (!korvan::PlayReading(State(handle)))
            return Next::End;
        passive = handle->passiveMode != 0;
        context = handle->readContext.get();
        frame = buffer ? buffer : context->frame.get();
        unsigned int status =
            korvan::ReadRecord(handle->fileStream.get(), context->ahead, frame, handle->frameBytes,
                               context->trailer.get(), static_cast<uint32_t>(context->trailerSize));
        if (status == KR_STATUS_END_OF_FILE)
            return EndOfFile(handle, context);
        if (status != KR_STATUS_OK) {
            ReportFailure(handle, status);
            return Next::End;
        }
        if (korvan::PlayPaused(State(handle))) {
            PauseWait(handle);
            context->pacingClock = Now();
            return Next::GoOn; // the frame read is dropped
        }
        stamp = korvan::GetFrameStamp(context->trailer.get());
        handle->pendingStamp = stamp;
        // A flag of its own, not timeBase 0: the first record's offset is 0 itself, and the second
        // frame must still wait its recorded interval.
        if (handle->pacingRestart.exchange(0)) {
            handle->timeBase.store(stamp.timeOffset);
            context->pacingClock = Now();
        }
        speed = handle->readSpeed;
    }

    while (speed > 0.0 && !passive) {
        int64_t due = DueMs(stamp.timeOffset, handle->timeBase.load(), speed);
        int64_t elapsed = Now() - context->pacingClock + 1;
        if (due <= elapsed)
            break;
        if (handle->pacingRestart.load())
            return Next::GoOn; // pacing was restarted meanwhile: the frame is dropped
        ScopedLock lock(handle->fileLock);
        if (!korvan::PlayReading(State(handle)))
            return Next::End;
        if (korvan::PlayPaused(State(handle))) {
            PauseWait(handle);
            context->pacingClock = Now();
            return Next::GoOn;
        }
        if (handle->pacingRestart.load())
            return Next::GoOn;
        handle->fileWakeCond.Wait(&handle->fileLock, static_cast<unsigned int>(std::min<int64_t>(due - elapsed, kWaitStepMs)));
        speed = handle->readSpeed;
    }
    if (handle->pacingRestart.load())
        return Next::GoOn;
    if (korvan::PlayPaused(State(handle))) {
        ScopedLock lock(handle->fileLock);
        PauseWait(handle);
        context->pacingClock = Now();
        return Next::GoOn;
    }
    handle->currentStamp.Store(stamp);
    if (handle->fileFrameCallback)
        handle->fileFrameCallback(handle, frame, handle->frameBytes, handle->fileUserData);
    return Next::GoOn;
}

} // namespace

namespace korvan {

void MarkEndOfFile(_KrDev* handle)
{
    PlayTransition(handle, PlayEvent::EndOfFile);
    handle->pacingRestart.store(1);
    handle->timeBase.store(0);
    if (handle->fileEofCallback)
        handle->fileEofCallback(handle, handle->fileUserData);
}

bool ReturnReadAhead(_KrDev* handle)
{
    ReadContext* context = handle->readContext.get();
    return !context || !handle->fileStream || ReturnReadAhead(handle->fileStream.get(), context->ahead);
}

bool PlayerQuiet(const _KrDev* handle)
{
    // Not the end of the file itself: a seek past the end marks it while the thread may still be about
    // to read. A failed or stopped thread reads no more.
    return !korvan::PlayReading(State(handle)) || handle->playerParked.load();
}

} // namespace korvan

extern "C" {

void* KrLib_Priv_FileReadProc(_KrDev* handle)
{
    while (ReadNextFrame(handle, nullptr) == Next::GoOn) {
    }
    return nullptr;
}

unsigned int KrLib_Priv_FileReadStart(_KrDev* handle)
{
    if (!handle)
        return KR_STATUS_NULL_POINTER;
    {
        ScopedLock lock(handle->fileLock);
        if (!handle->isPlayback || !handle->fileStream || State(handle) != KrPlayState::Idle)
            return KR_STATUS_INVALID_STATE;
        std::unique_ptr<ReadContext> context(new (std::nothrow) ReadContext);
        if (!context)
            return KR_STATUS_NO_MEMORY;
        context->frameSize = handle->frameBytes;
        context->trailerSize = 2ull * handle->width;
        context->frame.reset(new (std::nothrow) uint8_t[context->frameSize]);
        context->trailer.reset(new (std::nothrow) uint8_t[context->trailerSize]);
        if (!context->frame || !context->trailer)
            return KR_STATUS_NO_MEMORY;
        korvan::MakeReadAhead(context->ahead, korvan::RecordSize(handle->width, handle->frameBytes));
        handle->playerParked.store(0);
        handle->pacingRestart.store(1);
        handle->timeBase.store(0);
        handle->fileError.store(KR_STATUS_OK);
        context->pacingClock = Now();
        handle->readContext.reset(context.release());
        PlayTransition(handle, PlayEvent::Start);
        if (handle->passiveMode)
            return KR_STATUS_OK;
    }
    if (KrLib_Priv_OsDepFileReadThreadStart(handle) != KR_STATUS_OK) {
        ScopedLock lock(handle->fileLock);
        handle->readContext.reset();
        PlayTransition(handle, PlayEvent::StartFailed);
        return KR_STATUS_NO_MEMORY;
    }
    return KR_STATUS_OK;
}

unsigned int KrLib_Priv_FileReadStop(_KrDev* handle)
{
    // No ready check here: the capture stop has made it, and the release of an invalidated handle
    // comes through this path too, where the thread must still be joined before the record goes.
    HandleCall call(handle, HandleLock::None, {.clearError = true, .needReady = false});
    if (call.failed())
        return call.status();
    {
        ScopedLock lock(handle->fileLock);
        if (!handle->fileStream || !PlayTransition(handle, PlayEvent::Stop))
            return KR_STATUS_INVALID_STATE;
        handle->fileWakeCond.NotifyAll();
        handle->pauseAckCond.NotifyAll();
    }
    if (!handle->passiveMode)
        KrLib_Priv_OsDepFileReadThreadStop(handle);
    ScopedLock lock(handle->fileLock);
    handle->readContext.reset();
    bool closeFailed = std::fclose(handle->fileStream.release()) != 0;
    handle->passiveMode = 0;
    return closeFailed ? KR_STATUS_FILE_IO_ERROR : KR_STATUS_OK;
}

unsigned int KrLib_FileReadPassiveNext(_KrDev* handle, unsigned char* buffer, unsigned int size)
{
    HandleCall call(handle, HandleLock::None, korvan::kDeviceCall);
    if (call.failed())
        return call.status();
    if (!buffer)
        return KR_STATUS_NULL_POINTER;
    if (handle->frameBytes > size)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    {
        // Only a started passive handle is read here: one never started (or stopped) answers 22 so a
        // read loop ends, and one whose own thread plays the file cannot be read from the side.
        ScopedLock lock(handle->fileLock);
        if (!korvan::PlayRunning(State(handle)) || !handle->passiveMode)
            return KR_STATUS_INVALID_STATE;
    }
    if (unsigned int failed = handle->fileError.load())
        return failed; // a failed file stays failed
    if (ReadNextFrame(handle, buffer) == Next::GoOn)
        return KR_STATUS_OK;
    return handle->fileError.load();
}

void KrLib_FileReadPause(_KrDev* handle)
{
    HandleCall call(handle, HandleLock::File, korvan::kQuietCall);
    if (call.failed() || handle->passiveMode || !PlayTransition(handle, PlayEvent::Pause))
        return;
    // Wakes a frame waiting to be due, so that the pause drops it at once rather than when it is due.
    handle->fileWakeCond.NotifyAll();
    if (!korvan::PlayAtEnd(State(handle)) && !handle->playerParked.load())
        handle->pauseAckCond.Wait(&handle->fileLock, 1);
}

void KrLib_FileReadResume(_KrDev* handle)
{
    HandleCall call(handle, HandleLock::File, korvan::kQuietCall);
    if (call.failed() || handle->passiveMode || !PlayTransition(handle, PlayEvent::Resume))
        return;
    if (korvan::PlayAtEnd(State(handle)))
        return;
    handle->pacingRestart.store(1); // the next frame is delivered at once
    handle->timeBase.store(0);
    handle->fileWakeCond.NotifyAll();
    if (handle->playerParked.load())
        handle->pauseAckCond.Wait(&handle->fileLock, 1);
}

void KrLib_SetFileReadSpeed(_KrDev* handle, double speed)
{
    HandleCall call(handle, HandleLock::File, korvan::kQuietCall);
    if (call.failed() || !(speed >= 0.0)) // also refuses NaN
        return;
    handle->pacingRestart.store(1);
    handle->timeBase.store(0);
    handle->readSpeed = speed;
    handle->fileWakeCond.NotifyAll();
}

double KrLib_GetFileReadSpeed(_KrDev* handle)
{
    return korvan::HandleGet(handle, HandleLock::File, 0.0, [](_KrDev* h) { return h->readSpeed; });
}

} // extern "C"
