// The player: delivery, pacing at a speed, pause and resume, the end of the file, damaged records,
// and passive reading.
#include "recording_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace korvan::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the player's callbacks saw, on the player thread.
struct Delivery {
    uint16_t mark;
    uint32_t frameNumber; // from the getter, inside the callback
    Clock::time_point at;
};

class Collector {
public:
    static void OnFrame(_KrDev* handle, unsigned char* frame, unsigned int length, void* self)
    {
        auto* c = static_cast<Collector*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        // Sticky: one delivery whose length differs from the handle's frame size keeps this false
        // for the rest of the test.
        c->lengthsOk_ = c->lengthsOk_ && length == handle->frameBytes;
        // The frame number is read inside the callback so the test can check the getter agrees
        // with the frame being delivered.
        c->frames_.push_back({FrameMark(frame), KrLib_GetFileCurrentFrameNumber(handle), Clock::now()});
        c->changed_.notify_all();
    }
    static void OnEof(_KrDev* handle, void* self)
    {
        auto* c = static_cast<Collector*>(self);
        std::lock_guard<std::mutex> lock(c->mutex_);
        ++c->eofs_;
        // Records whether the end flag is already set when the end callback runs; the first
        // playback test requires it.
        c->eofSawFlag_ = KrLib_GetFileReadEOF(handle) == 1; // getters are fine under the player's lock
        c->changed_.notify_all();
    }

    bool WaitFrames(size_t count, milliseconds limit = milliseconds(20000))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate guards against spurious wakeups; false means the limit passed with fewer
        // frames than asked.
        return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
    }
    bool WaitEof(int count = 1, milliseconds limit = milliseconds(20000))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return eofs_ >= count; });
    }
    // Returns a copy taken under the lock so callers can inspect it while the player thread keeps
    // appending.
    std::vector<Delivery> Frames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    // Goes through Frames, so the lock is taken and released there and is not held while the marks
    // are built.
    std::vector<uint16_t> Marks()
    {
        std::vector<uint16_t> marks;
        for (const Delivery& d : Frames())
            marks.push_back(d.mark);
        return marks;
    }
    int Eofs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return eofs_;
    }
    bool EofSawFlag()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return eofSawFlag_;
    }
    bool LengthsOk()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lengthsOk_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> frames_;
    int eofs_ = 0;
    bool eofSawFlag_ = false;
    bool lengthsOk_ = true;
};

// A playing recording with a collector; stopped and released at the end of the test.
class Playback : public ::testing::Test {
protected:
    // The collector is passed as the callbacks' user pointer; the speed is set after setup and
    // before any Start.
    void Open(const std::vector<RecordStamp>& records, double speed)
    {
        path_ = dir_.Path("play.kri");
        WriteRecording(path_, records);
        _KrDev* opened = nullptr;
        ASSERT_EQ(KrLib_FileReadSetup(&opened, path_.c_str(), Collector::OnFrame, Collector::OnEof, &collector_),
                  KR_STATUS_OK);
        handle_.reset(opened);
        KrLib_SetFileReadSpeed(opened, speed);
    }
    void Start() { ASSERT_EQ(KrLib_CaptureStart(handle_.get()), KR_STATUS_OK); }
    // Only stops playback; the handle itself is released afterwards by handle_'s deleter.
    void TearDown() override
    {
        if (handle_)
            KrLib_CaptureStop(handle_.get());
    }

    TempDir dir_;
    std::string path_;
    Collector collector_;
    // Declared after collector_ so it is destroyed first, releasing the handle and its player
    // thread before the collector it writes into goes away.
    HandlePtr handle_;
};

// Inclusive at both ends: Range(1, 4) yields 1, 2, 3, 4.
std::vector<uint16_t> Range(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> v;
    for (uint16_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

// Each call lacks one argument: the out-pointer, either callback or the path; all give
// INVALID_VALUE and the handle stays null.
TEST(PlayerSetup, MissingArgumentsOpenNothing)
{
    TempDir dir;
    const std::string path = dir.Path("x.kri");
    WriteRecording(path, EvenRecords(2, 100));
    Collector c;
    _KrDev* handle = nullptr;
    EXPECT_EQ(KrLib_FileReadSetup(nullptr, path.c_str(), Collector::OnFrame, Collector::OnEof, &c),
              KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_FileReadSetup(&handle, path.c_str(), nullptr, Collector::OnEof, &c), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_FileReadSetup(&handle, path.c_str(), Collector::OnFrame, nullptr, &c), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_FileReadSetup(&handle, nullptr, Collector::OnFrame, Collector::OnEof, &c), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(handle, nullptr);
}

TEST(PlayerSetup, NullHandleGettersAnswerZero)
{
    // Filled with non-zero values so an unwanted write by the null-handle getters would show; only
    // the year is checked.
    DateTime t{1, 2, 3, 4, 5, 6, 7, 8};
    KrLib_GetFileHeadDateTime(nullptr, &t);
    KrLib_GetFileCurrentDateTime(nullptr, &t);
    EXPECT_EQ(t.year, 1u);
    EXPECT_EQ(KrLib_GetFileTimeLength(nullptr) + KrLib_GetFileHeadTimeOffset(nullptr) +
                  KrLib_GetFileCurrentTimeOffset(nullptr),
              0u);
    EXPECT_EQ(KrLib_GetFileFrames(nullptr) + KrLib_GetFileCurrentFrameNumber(nullptr) +
                  KrLib_GetFileReadPaused(nullptr) + KrLib_GetFileReadEOF(nullptr) + KrLib_GetFileError(nullptr),
              0u);
    EXPECT_EQ(KrLib_GetFileReadSpeed(nullptr), 0.0);
    EXPECT_EQ(KrLib_FileReadPassiveNext(nullptr, nullptr, 0), KR_STATUS_NULL_POINTER);
    KrLib_FileReadPause(nullptr);
    KrLib_FileReadResume(nullptr);
    KrLib_SetFileReadSpeed(nullptr, 1.0);
}

TEST_F(Playback, DeliversEveryFrameOnceThenReportsTheEndAndParks)
{
    Open(EvenRecords(10, 115), 0.0);
    EXPECT_EQ(KrLib_GetFileReadSpeed(handle_.get()), 0.0);
    // A negative speed is refused and the earlier 0.0 stays in place, as the next check shows.
    KrLib_SetFileReadSpeed(handle_.get(), -1.0); // refused
    EXPECT_EQ(KrLib_GetFileReadSpeed(handle_.get()), 0.0);
    Start();
    ASSERT_TRUE(collector_.WaitEof());
    // Waits past the end callback so any frame sent after the end would land in the collector
    // before the checks.
    std::this_thread::sleep_for(milliseconds(50)); // parked: nothing more arrives
    EXPECT_EQ(collector_.Marks(), Range(1, 10));
    for (const Delivery& d : collector_.Frames())
        EXPECT_EQ(d.frameNumber, d.mark);
    EXPECT_TRUE(collector_.LengthsOk());
    EXPECT_EQ(collector_.Eofs(), 1);
    EXPECT_TRUE(collector_.EofSawFlag());
    EXPECT_EQ(KrLib_GetFileReadEOF(handle_.get()), 1u);
    EXPECT_EQ(KrLib_GetFileCurrentFrameNumber(handle_.get()), 10u);
    // With records 115 ms apart starting at 0, the tenth frame sits at 9 × 115 = 1035 ms.
    EXPECT_EQ(KrLib_GetFileCurrentTimeOffset(handle_.get()), 9u * 115);
    DateTime current{};
    KrLib_GetFileCurrentDateTime(handle_.get(), &current);
    EXPECT_EQ(current.second, 9u);

    // Stopping while parked at the end ends the thread and closes the file for good.
    EXPECT_EQ(KrLib_CaptureStop(handle_.get()), KR_STATUS_OK);
    // The file stream is gone after the stop, so a restart has nothing to read.
    EXPECT_EQ(handle_->fileStream.get(), nullptr);
    // Both private entry points now answer the same refusal status, and the file error stays OK
    // because a stop is not a failure.
    EXPECT_EQ(KrLib_Priv_FileReadStart(handle_.get()), 22u);
    EXPECT_EQ(KrLib_Priv_FileReadStop(handle_.get()), 22u);
    EXPECT_EQ(KrLib_GetFileError(handle_.get()), KR_STATUS_OK);
}

class PlaybackSpeed : public Playback, public ::testing::WithParamInterface<double> {};

TEST_P(PlaybackSpeed, SpacesFramesByTheirRecordedIntervals)
{
    const double speed = GetParam();
    Open(EvenRecords(4, 115), speed);
    Start();
    ASSERT_TRUE(collector_.WaitEof());
    std::vector<Delivery> frames = collector_.Frames();
    ASSERT_EQ(frames.size(), 4u);
    // Each frame is due its recorded offset after the first, at the speed; the second one too.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i].at - frames[0].at, milliseconds(static_cast<int>(i * 115 / speed) - 5)) << i + 1;
    EXPECT_LT(frames.back().at - frames.front().at, milliseconds(5000)); // loosely: it does not stall
}

INSTANTIATE_TEST_SUITE_P(NormalAndDouble, PlaybackSpeed, ::testing::Values(1.0, 2.0));

// Frame 2 is due long after frame 1; 3 and 4 follow it closely.
const std::vector<RecordStamp> kLongWaitForSecond = {{0, 1}, {60000, 2}, {60010, 3}, {60020, 4}};

// Frame 2 waits a minute; changing the speed, even to the same value, drops it and plays 3 and 4
// at once.
TEST_F(Playback, ASpeedChangeDropsTheFrameWaitingToBeDue)
{
    Open(kLongWaitForSecond, 1.0);
    Start();
    ASSERT_TRUE(collector_.WaitFrames(1));
    std::this_thread::sleep_for(milliseconds(50)); // frame 2 is now waiting to be due
    const auto changed = Clock::now();
    KrLib_SetFileReadSpeed(handle_.get(), 1.0);
    ASSERT_TRUE(collector_.WaitEof(1, milliseconds(10000)));
    // Frame 2 is gone, and 3 and 4 follow without the minute's wait.
    EXPECT_EQ(collector_.Marks(), (std::vector<uint16_t>{1, 3, 4}));
    EXPECT_LT(collector_.Frames()[1].at - changed, milliseconds(5000)); // at once, not after a minute
}

TEST_F(Playback, PauseAndResumeDropTheFrameInHandAndRestartPacing)
{
    Open(kLongWaitForSecond, 1.0);
    Start();
    ASSERT_TRUE(collector_.WaitFrames(1));
    std::this_thread::sleep_for(milliseconds(50));
    KrLib_FileReadPause(handle_.get());
    EXPECT_EQ(KrLib_GetFileReadPaused(handle_.get()), 1u);
    // Polls for up to about five seconds until the player thread reports it has parked.
    for (int i = 0; i < 5000 && !handle_->playerParked.load(); ++i)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(handle_->playerParked.load(), 1u);
    std::this_thread::sleep_for(milliseconds(50));
    // While parked, the frame that was waiting is not delivered.
    EXPECT_EQ(collector_.Frames().size(), 1u);

    KrLib_FileReadResume(handle_.get());
    EXPECT_EQ(KrLib_GetFileReadPaused(handle_.get()), 0u);
    ASSERT_TRUE(collector_.WaitEof(1, milliseconds(10000)));
    std::vector<Delivery> frames = collector_.Frames();
    EXPECT_EQ(collector_.Marks(), (std::vector<uint16_t>{1, 3, 4}));
    // Frames 3 and 4 were recorded 10 ms apart; at least 5 ms between them shows pacing restarted
    // from frame 3 instead of releasing both at once.
    EXPECT_GE(frames[2].at - frames[1].at, milliseconds(5)); // pacing restarted from frame 3
}

TEST_F(Playback, StopsWhilePaused)
{
    Open(EvenRecords(5, 10), 1.0);
    // A pause before the start has no effect, so the first frame still arrives.
    KrLib_FileReadPause(handle_.get()); // before the start: the start plays unpaused
    Start();
    ASSERT_TRUE(collector_.WaitFrames(1));
    KrLib_FileReadPause(handle_.get());
    EXPECT_EQ(KrLib_CaptureStop(handle_.get()), KR_STATUS_OK);
    // The stop ends the paused thread rather than waiting for a resume.
    EXPECT_EQ(handle_->playerThreadStarted, 0u);
}

TEST_F(Playback, ReleasingAnInvalidatedPlayingHandleEndsItsThread)
{
    Open(EvenRecords(10, 115), 1.0);
    Start();
    ASSERT_TRUE(collector_.WaitFrames(1));
    KrLib_Invalidate(handle_.get());
    // The invalidated handle refuses the stop, so the player is still running when the release
    // happens.
    EXPECT_EQ(KrLib_CaptureStop(handle_.get()), KR_STATUS_DEVICE_NOT_READY);
    handle_.reset(); // the release stops the player; a thread left running would touch freed memory
    const size_t delivered = collector_.Frames().size();
    std::this_thread::sleep_for(milliseconds(300));
    // Nothing more arrives after the release.
    EXPECT_EQ(collector_.Frames().size(), delivered);
}

TEST_F(Playback, ADamagedFifthMarkerEndsTheThreadAfterFourFrames)
{
    path_ = dir_.Path("damaged.kri");
    WriteRecording(path_, EvenRecords(10, 10));
    std::vector<uint8_t> bytes = ReadFileBytes(path_);
    // Four record strides past the leading bytes reach the fifth record, so its marker is damaged
    // while records 1 to 4 stay intact.
    bytes[366 + 4 * (6 + 10240 + 160) + 2] = 'X'; // "FRXME"
    WriteFileBytes(path_, bytes);
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadSetup(&opened, path_.c_str(), Collector::OnFrame, Collector::OnEof, &collector_),
              KR_STATUS_OK);
    handle_.reset(opened);
    KrLib_SetFileReadSpeed(opened, 0.0);
    Start();
    // Polls for up to about ten seconds until the player records the failure.
    for (int i = 0; i < 10000 && handle_->playState.load() != KrPlayState::Failed; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(handle_->playState.load(), KrPlayState::Failed);
    EXPECT_EQ(collector_.Marks(), Range(1, 4));
    // A caller waiting for the end is told once, and the error says it is a failure.
    ASSERT_TRUE(collector_.WaitEof(1));
    EXPECT_EQ(collector_.Eofs(), 1);
    EXPECT_EQ(KrLib_GetFileError(opened), KR_STATUS_INVALID_FILE_FORMAT);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 0u) << "a failure is not the end of the file";
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK); // still running until stopped
}

TEST(PassivePlayback, ReadsOneFrameACallUntilTheEnd)
{
    TempDir dir;
    const std::string path = dir.Path("passive.kri");
    WriteRecording(path, EvenRecords(10, 115));
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    // Filled with 0xAA so a read that should not touch the buffer can be detected.
    std::vector<uint8_t> buffer(handle->frameBytes, 0xAA);
    const unsigned size = handle->frameBytes;

    // Not started: nothing is read, and a read loop is told so rather than spinning on "no frame".
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(buffer[0], 0xAA);
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    // One byte short of a frame is refused, as is a null buffer on the next line; neither moves
    // the read position, since marks still start at 1.
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size - 1), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, nullptr, size), KR_STATUS_NULL_POINTER);
    KrLib_FileReadPause(opened); // no pausing without a thread
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 0u);
    for (uint16_t mark = 1; mark <= 10; ++mark) {
        ASSERT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_OK);
        EXPECT_EQ(FrameMark(buffer.data()), mark);
        EXPECT_EQ(KrLib_GetFileCurrentFrameNumber(opened), mark);
        EXPECT_EQ(KrLib_GetFileReadEOF(opened), 0u);
    }
    // The call after the tenth frame still returns OK but sets the end flag, and the frame number
    // stays at 10.
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 1u);
    EXPECT_EQ(KrLib_GetFileCurrentFrameNumber(opened), 10u);
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
    // After the stop, reads are refused again as in the not-started state.
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_INVALID_STATE);
}

TEST(PassivePlayback, AFailedFileStaysFailed)
{
    TempDir dir;
    const std::string path = dir.Path("damaged.kri");
    WriteRecording(path, EvenRecords(3, 115));
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // One record stride past the leading bytes reaches the second record, so the first read
    // succeeds and every later one fails.
    bytes[366 + (6 + 10240 + 160)] = 'f';
    WriteFileBytes(path, bytes);
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    std::vector<uint8_t> buffer(handle->frameBytes);
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), handle->frameBytes), KR_STATUS_OK);
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), handle->frameBytes), KR_STATUS_INVALID_FILE_FORMAT);
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), handle->frameBytes), KR_STATUS_INVALID_FILE_FORMAT);
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
}

// A recording whose last record was cut short (a recorder that lost power) delivers every whole
// record byte for byte, however many are read at a time, then the end; once the file has grown by the
// rest of that record, a seek back reads on into it.
TEST(PassivePlayback, ARecordCutShortIsTheEndUntilTheFileGrows)
{
    TempDir dir;
    const std::string path = dir.Path("cut.kri");
    // Forty-one records are written; the forty-first is then cut in half, leaving 40 whole ones.
    constexpr uint16_t kWhole = 40;
    WriteRecording(path, EvenRecords(kWhole + 1, 115));
    const std::vector<uint8_t> whole = ReadFileBytes(path);
    // A model handle gives the width and frame size for the record size, and the expected frame
    // bytes for each mark.
    const HandlePtr model = ModelHandle();
    const size_t recordSize = korvan::RecordSize(model->width, model->frameBytes);
    WriteFileBytes(path, std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<long>(recordSize / 2)));

    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    std::vector<uint8_t> buffer(handle->frameBytes);
    const unsigned size = handle->frameBytes;
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    for (uint16_t mark = 1; mark <= kWhole; ++mark) {
        ASSERT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_OK);
        ASSERT_EQ(buffer, MarkedFrame(model.get(), mark)) << "record " << mark;
    }
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 1u);

    WriteFileBytes(path, whole);
    // Record k sits at (k − 1) × 115 ms, so seeking to 39 × 115 = 4485 ms lands on record 40 and
    // reads on into the now-whole record 41.
    ASSERT_EQ(KrLib_FileReadSeek(opened, (kWhole - 1) * 115ull), KR_STATUS_OK);
    for (uint16_t mark = kWhole; mark <= kWhole + 1; ++mark) {
        ASSERT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_OK);
        EXPECT_EQ(buffer, MarkedFrame(model.get(), mark)) << "record " << mark;
    }
    EXPECT_EQ(KrLib_FileReadPassiveNext(opened, buffer.data(), size), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 1u);
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
}

} // namespace
