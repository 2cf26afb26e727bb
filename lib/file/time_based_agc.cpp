// Time-based gain control: pre-scans of a recording for its range and its level table.
#include "core/handle_call.h"
#include "decode/decode_driver.h"
#include "render/gain_statistics.h"
#include "file/file_osdep.h"
#include "file/play_state.h"
#include "file/player.h"
#include "file/record_reader.h"
#include "file/recording_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using korvan::ScopedLock;

struct Span {
    uint32_t step;
    uint64_t start;
    uint64_t end;
    bool operator==(const Span&) const = default;
};

// Keeps the player thread off the file while a pre-scan reads it: pauses a running player (and
// resumes it afterwards) and waits until its thread is parked or ended.
class QuietPlayer {
public:
    explicit QuietPlayer(_KrDev* handle) : handle_(handle)
    {
        if (handle->passiveMode || !korvan::PlayRunning(handle->playState.load()))
            return;
        if (!korvan::PlayPaused(handle->playState.load())) {
            KrLib_FileReadPause(handle);
            resume_ = true;
        }
        while (!korvan::PlayerQuiet(handle))
            KrLib_Priv_Sleep(1);
    }
    ~QuietPlayer()
    {
        if (resume_)
            KrLib_FileReadResume(handle_);
    }
    QuietPlayer(const QuietPlayer&) = delete;
    QuietPlayer& operator=(const QuietPlayer&) = delete;

private:
    _KrDev* handle_;
    bool resume_ = false;
};

// Decodes the records of the span (one in every `step`) with output mode 1 and hands each
// temperature table (words) to `accumulate`. 0 when at least one table was delivered, 6 when none, 2, 23.
// fileLock is held throughout; the file position and the caller's decode state are restored.
template <typename Accumulate>
unsigned int ScanRecording(_KrDev* handle, const Span& span, Accumulate&& accumulate)
{
    const uint32_t frameBytes = handle->frameBytes;
    const uint32_t trailerSize = 2 * handle->width;
    const int64_t recordSize = static_cast<int64_t>(korvan::RecordSize(handle->width, frameBytes));
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frameBytes]);
    std::unique_ptr<uint16_t[]> table(new (std::nothrow) uint16_t[(handle->imageBytes + 1) / 2]);
    std::unique_ptr<uint8_t[]> trailer(new (std::nothrow) uint8_t[trailerSize]);
    std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[handle->imageBytes]);
    if (!frame || !table || !trailer || !saved)
        return KR_STATUS_NO_MEMORY;
    FILE* stream = handle->fileStream.get();
    int64_t resumeAt = 0;
    if (!korvan::ReturnReadAhead(handle) || !korvan::FileTell(stream, &resumeAt) ||
        !korvan::FileSeek(stream, static_cast<int64_t>(handle->dataStart)))
        return KR_STATUS_FILE_IO_ERROR;

    const int64_t skipBytes = span.step > 2 ? (span.step - 2) * recordSize : 0;
    // Records are read ahead only when every one is read; probing and skipping move the position.
    korvan::ReadAhead ahead;
    if (span.step == 1)
        korvan::MakeReadAhead(ahead, static_cast<uint64_t>(recordSize));
    unsigned int status = KR_STATUS_OK;
    bool delivered = false;
    for (;;) {
        if (span.step >= 2) {
            KrFrameStamp stamp{};
            unsigned int probe = korvan::ProbeRecord(stream, frameBytes, trailerSize, &stamp);
            if (probe == KR_STATUS_FILE_IO_ERROR)
                status = probe;
            if (probe != KR_STATUS_OK || stamp.timeOffset > span.end)
                break;
            if (stamp.timeOffset <= span.start) {
                if (skipBytes && !korvan::FileSkip(stream, skipBytes))
                    break;
                continue;
            }
        }
        unsigned int read = korvan::ReadRecord(stream, ahead, frame.get(), frameBytes, trailer.get(), trailerSize);
        if (read == KR_STATUS_FILE_IO_ERROR)
            status = read;
        if (read != KR_STATUS_OK)
            break; // the end of the file, or a missing marker, ends the scan
        const uint64_t offset = korvan::GetFrameStamp(trailer.get()).timeOffset;
        if (offset > span.end)
            break;
        if (offset > span.start) {
            unsigned int decoded = KR_STATUS_OK;
            {
                ScopedLock decode(handle->decodeLock);
                decoded = korvan::DecodeAside(handle, frame.get(), table.get(), handle->imageBytes, 2 * handle->width,
                                              1, saved.get());
            }
            if (decoded == KR_STATUS_OK) {
                accumulate(table.get());
                delivered = true;
            }
        }
        if (skipBytes && !korvan::FileSkip(stream, skipBytes))
            break;
    }
    if (status == KR_STATUS_OK && !delivered)
        status = KR_STATUS_NOT_ENOUGH_SIZE;
    if (!korvan::FileSeek(stream, resumeAt) && status == KR_STATUS_OK)
        status = KR_STATUS_FILE_IO_ERROR;
    return status;
}

// Lowest and highest word of the pixels that count for the gain statistics: inside the ROI mask and
// right of the reference strip, exactly as the per-frame statistics choose them. A handle without a
// mask reports no memory, as decoding an image does. Each table also goes to `alsoEach`, for callers
// that take more from the same decode.
template <typename AlsoEach>
unsigned int ScanRange(_KrDev* handle, const Span& span, uint32_t* lowest, uint32_t* highest, AlsoEach&& alsoEach)
{
    korvan::SceneRange range{65535, 0};
    bool noMask = false;
    unsigned int status = ScanRecording(handle, span, [&](const uint16_t* table) {
        {
            ScopedLock lock(handle->decodeLock); // the mask and the strip are decode settings
            if (!handle->agcRoiMask) {
                noMask = true;
                return;
            }
            const korvan::SceneRange scene = korvan::ConsideredRange(handle, table, nullptr);
            range = {std::min(range.lo, scene.lo), std::max(range.hi, scene.hi)};
        }
        alsoEach(table);
    });
    if (status == KR_STATUS_OK && noMask)
        status = KR_STATUS_NO_MEMORY;
    if (status != KR_STATUS_OK)
        return status;
    if (range.lo > range.hi)
        return KR_STATUS_NOT_ENOUGH_SIZE; // no pixel counted: nothing to set a range by
    *lowest = range.lo;
    *highest = range.hi;
    return KR_STATUS_OK;
}

unsigned int RangePreScan(_KrDev* handle, const Span& span)
{
    uint32_t lo = 0;
    uint32_t hi = 0;
    bool reuse = false;
    {
        ScopedLock lock(handle->decodeLock);
        reuse = handle->timeBasedTableValid &&
                Span{handle->histStep, handle->histStart, handle->histEnd} == span;
        lo = handle->timeBasedTableMin; // the histogram's limits, aligned to the level grid
        hi = handle->timeBasedTableMax;
    }
    if (!reuse) {
        if (unsigned int status = ScanRange(handle, span, &lo, &hi, [](const uint16_t*) {}))
            return status;
    }
    ScopedLock lock(handle->decodeLock);
    handle->timeBasedMin = lo;
    handle->timeBasedMax = hi;
    handle->timeBasedRangeValid = 1;
    handle->rangeStep = span.step;
    handle->rangeStart = span.start;
    handle->rangeEnd = span.end;
    return KR_STATUS_OK;
}

// The count of every word over many tables. Equal words side by side are the rule in a scene, and a
// counter bumped pixel after pixel waits each time for its own store; four counters a word, taken in
// turn by the pixels, keep four such chains apart. They hold 32 bits and are folded into the 64-bit
// totals before they could overflow.
class WordCounter {
public:
    bool Allocate()
    {
        ways_.reset(new (std::nothrow) uint32_t[kWords * kWays]());
        totals_.reset(new (std::nothrow) uint64_t[kWords]());
        return ways_ && totals_;
    }

    void Add(const uint16_t* table, uint32_t pixels)
    {
        if (pending_ + pixels > UINT32_MAX)
            Fold();
        pending_ += pixels;
        uint32_t* ways = ways_.get();
        uint32_t i = 0;
        for (; i + kWays <= pixels; i += kWays) {
            ++ways[table[i] * kWays];
            ++ways[table[i + 1] * kWays + 1];
            ++ways[table[i + 2] * kWays + 2];
            ++ways[table[i + 3] * kWays + 3];
        }
        for (; i < pixels; ++i)
            ++ways[table[i] * kWays];
    }

    // The count of every word so far.
    const uint64_t* Totals()
    {
        Fold();
        return totals_.get();
    }

private:
    static constexpr uint32_t kWords = 65536;
    static constexpr uint32_t kWays = 4;

    void Fold()
    {
        for (uint32_t word = 0; word < kWords; ++word) {
            uint32_t* ways = &ways_[word * kWays];
            for (uint32_t way = 0; way < kWays; ++way) {
                totals_[word] += ways[way];
                ways[way] = 0;
            }
        }
        pending_ = 0;
    }

    std::unique_ptr<uint32_t[]> ways_; // [word x kWays + way]
    std::unique_ptr<uint64_t[]> totals_;
    uint64_t pending_ = 0; // pixels counted in ways_ since the last fold
};

unsigned int HistogramPreScan(_KrDev* handle, const Span& span)
{
    {
        ScopedLock lock(handle->decodeLock);
        if (!handle->timeBasedTable) {
            handle->timeBasedTable.reset(static_cast<KrLevelEntry*>(std::calloc(korvan::kHistogramBins, sizeof(KrLevelEntry))));
            if (!handle->timeBasedTable)
                return KR_STATUS_NO_MEMORY;
        }
    }
    uint32_t lo = 0;
    uint32_t hi = 0;
    bool reuse = false;
    {
        ScopedLock lock(handle->decodeLock);
        reuse = handle->timeBasedRangeValid &&
                Span{handle->rangeStep, handle->rangeStart, handle->rangeEnd} == span;
        lo = handle->timeBasedMin;
        hi = handle->timeBasedMax;
    }
    if (reuse && lo > hi)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    // One decode per record: each table gives the considered range (unless a range pre-scan of the same
    // span left it) and the count of every word; the bins follow from the counts once the range, and so
    // the grid, is known.
    WordCounter counter;
    if (!counter.Allocate())
        return KR_STATUS_NO_MEMORY;
    const uint32_t pixels = handle->pixelCount;
    const auto countWords = [&](const uint16_t* table) { counter.Add(table, pixels); };
    // A failed pass keeps the previous table: gain control may be using it.
    const unsigned int status =
        reuse ? ScanRecording(handle, span, countWords) : ScanRange(handle, span, &lo, &hi, countWords);
    if (status != KR_STATUS_OK)
        return status;
    // The same grid and bins as a frame's histogram, so that a recording of one scene gets that scene's
    // table; unlike a frame's histogram every pixel counts, mask and strip alike.
    const korvan::HistogramGrid grid(lo, hi, g_colTabSize);
    uint64_t bins[korvan::kHistogramBins] = {};
    const uint64_t* wordCounts = counter.Totals();
    for (uint32_t word = 0; word < 65536; ++word)
        bins[grid.BinOf(word)] += wordCounts[word];
    uint64_t total = 0;
    for (uint64_t count : bins)
        total += count;
    if (total == 0)
        return KR_STATUS_NOT_ENOUGH_SIZE;

    ScopedLock lock(handle->decodeLock);
    korvan::BuildLevelTable(bins, total, g_colTabSize, handle->timeBasedTable.get());
    handle->timeBasedTableValid = 1;
    handle->histStep = span.step;
    handle->histStart = span.start;
    handle->histEnd = span.end;
    handle->timeBasedTableMin = grid.lo();
    handle->timeBasedTableMax = grid.hi();
    return KR_STATUS_OK;
}

} // namespace

extern "C" {

unsigned int KrLib_FileTimeBasedAGCSetup(_KrDev* handle, unsigned int linear, unsigned int step,
                                         unsigned long long startOffset, unsigned long long endOffset)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kDeviceCall);
    if (call.failed())
        return call.status();
    if (step == 0)
        return KR_STATUS_INVALID_VALUE;
    if (!handle->isPlayback)
        return KR_STATUS_INVALID_STATE;
    QuietPlayer quiet(handle);
    // Held for the whole read: a seek or stop on another thread waits until the scan is done.
    ScopedLock file(handle->fileLock);
    if (!handle->fileStream)
        return KR_STATUS_INVALID_STATE;
    const Span span{step, startOffset, endOffset};
    return linear ? RangePreScan(handle, span) : HistogramPreScan(handle, span);
}

unsigned int KrLib_GetTimeBasedAGC(_KrDev* handle)
{
    return korvan::HandleGet(handle, korvan::HandleLock::Decode, 0u, [](_KrDev* h) { return h->timeBasedAGC.load(); });
}

void KrLib_SetTimeBasedAGC(_KrDev* handle, unsigned int on)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kQuietCall);
    if (!call.failed())
        handle->timeBasedAGC = on;
}

} // extern "C"
