// Seeking: moves the play position to the record of a recorded time offset.
#include "core/handle_call.h"
#include "file/file_osdep.h"
#include "file/play_state.h"
#include "file/player.h"
#include "file/record_reader.h"
#include "file/recording_format.h"

#include <algorithm>
#include <optional>

namespace {

// How far back the scan moves when the estimate landed after the target.
constexpr int64_t kBackStepRecords = 10;

struct Layout {
    int64_t dataStart;
    int64_t lastRecordPos;
    int64_t recordSize;
};

// The position to start scanning from: near the target, estimated from the frame rate and the
// record read last. Positions stay on the record grid within the file.
unsigned int EstimateStart(_KrDev* handle, const Layout& layout, uint64_t target, int64_t* start)
{
    int64_t current = 0;
    if (korvan::PlayAtEnd(handle->playState.load())) {
        current = layout.lastRecordPos + layout.recordSize;
    } else {
        if (!korvan::FileTell(handle->fileStream.get(), &current))
            return KR_STATUS_FILE_IO_ERROR;
        // After a damaged record the position may lie inside one.
        current = layout.dataStart +
                  std::max<int64_t>(0, (current - layout.dataStart) / layout.recordSize) * layout.recordSize;
    }
    const uint64_t previous = handle->pendingStamp.timeOffset;
    const uint64_t distance = target > previous ? target - previous : previous - target;
    // Frames between the two offsets (a file may claim any rate, a zero denominator included).
    const uint64_t num = handle->frameRateNumerator;
    const uint64_t den = handle->frameRateDenominator;
    const uint64_t frames = den != 0 ? distance * num / den / 1000 : 0;
    if (target > previous) {
        // Never beyond the last record: an estimate that overshoots is corrected by the backward search.
        const uint64_t ahead =
            static_cast<uint64_t>(std::max<int64_t>(0, (layout.lastRecordPos - current) / layout.recordSize));
        const uint64_t moves = std::min(frames > 0 ? frames - 1 : 0, ahead);
        *start = current + static_cast<int64_t>(moves) * layout.recordSize;
    } else {
        const uint64_t behind = static_cast<uint64_t>((current - layout.dataStart) / layout.recordSize);
        const uint64_t moves = frames >= behind ? behind : std::min(frames + 2, behind);
        *start = current - static_cast<int64_t>(moves) * layout.recordSize;
    }
    return KR_STATUS_OK;
}

} // namespace

extern "C" unsigned int KrLib_FileReadSeek(_KrDev* handle, unsigned long long timeOffset)
{
    korvan::HandleCall call(handle, korvan::HandleLock::File);
    if (call.failed())
        return call.status();
    if (!korvan::PlayRunning(handle->playState.load()) || !handle->fileStream)
        return KR_STATUS_INVALID_STATE;
    if (!korvan::ReturnReadAhead(handle))
        return KR_STATUS_FILE_IO_ERROR;
    FILE* stream = handle->fileStream.get();
    const uint32_t trailerSize = 2 * handle->width;
    const Layout layout{static_cast<int64_t>(handle->dataStart), static_cast<int64_t>(handle->lastRecordPos),
                        static_cast<int64_t>(korvan::RecordSize(handle->width, handle->frameBytes))};
    const uint64_t target = timeOffset;

    const bool headMode = static_cast<int64_t>(target) <= static_cast<int64_t>(handle->headTimeOffset);
    int64_t position = layout.dataStart;
    if (!headMode) {
        if (unsigned int status = EstimateStart(handle, layout, target, &position))
            return status;
    }

    std::optional<int64_t> candidate;
    std::optional<int64_t> previous;
    for (;;) {
        position = std::max(position, layout.dataStart);
        KrFrameStamp stamp{};
        if (!korvan::FileSeek(stream, position))
            return KR_STATUS_FILE_IO_ERROR;
        unsigned int status = korvan::ProbeRecord(stream, handle->frameBytes, trailerSize, &stamp);
        if (status == KR_STATUS_END_OF_FILE) {
            // A target within the recording lands on the last record at or before it.
            if (candidate && target <= handle->fileTimeLength) {
                position = *candidate;
                break;
            }
            korvan::MarkEndOfFile(handle);
            return KR_STATUS_END_OF_FILE;
        }
        if (status == KR_STATUS_INVALID_FILE_FORMAT)
            handle->fileError.store(status);
        if (status != KR_STATUS_OK)
            return status;
        handle->pendingStamp = stamp;
        handle->currentStamp.Store(stamp);

        const bool atOrBefore = stamp.timeOffset <= target;
        const bool cannotGoBack = previous && *previous == position;
        previous = position;
        if (atOrBefore) {
            if (headMode)
                break;
            candidate = position;
            position += layout.recordSize;
            continue;
        }
        if (candidate) {
            position = *candidate;
            break;
        }
        if (cannotGoBack)
            break;
        position -= kBackStepRecords * layout.recordSize;
    }

    if (!korvan::FileSeek(stream, position))
        return KR_STATUS_FILE_IO_ERROR;
    korvan::PlayTransition(handle, korvan::PlayEvent::LeaveEnd);
    handle->pacingRestart.store(1); // the next frame is delivered at once
    handle->timeBase.store(0);
    handle->fileWakeCond.NotifyAll();
    return KR_STATUS_OK;
}
