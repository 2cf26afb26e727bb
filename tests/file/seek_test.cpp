// Seeking: where the next frame comes from after a seek, from every play position, with honest and
// lying frame rates, and while the player thread is parked at the end.
#include "recording_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace korvan::test;

// kHead is the stamp of record 1, and kInterval is the gap between stamps; for example, record 5
// is at 1000 + 4 * 115 = 1460.
constexpr uint64_t kHead = 1000;
constexpr uint64_t kInterval = 115;

// Records count from 1; record 0 would wrap around.
uint64_t OffsetOf(unsigned record)
{
    return kHead + (record - 1) * kInterval;
}

// A passive playback of `count` records, started.
class PassiveSeek : public ::testing::Test {
protected:
    // An ASSERT failure here returns only from Open, so callers may continue with a null handle_.
    void Open(unsigned count = 10, RecordingOptions options = {})
    {
        const std::string path = dir_.Path("seek.kri");
        WriteRecording(path, EvenRecords(count, kInterval, kHead), options);
        _KrDev* opened = nullptr;
        ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
        handle_.reset(opened);
        buffer_.resize(opened->frameBytes);
        ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    }
    // Stops playback only if Open got as far as opening a handle.
    void TearDown() override
    {
        if (handle_)
            KrLib_CaptureStop(handle_.get());
    }
    // The mark of the next frame read, or 0 at the end of the file.
    uint16_t Next()
    {
        // Returning 0 for the end works because the recorded marks start at 1.
        EXPECT_EQ(KrLib_FileReadPassiveNext(handle_.get(), buffer_.data(), handle_->frameBytes), KR_STATUS_OK);
        return KrLib_GetFileReadEOF(handle_.get()) ? 0 : FrameMark(buffer_.data());
    }
    // Reads and discards frames, which only moves the play position.
    void Read(unsigned frames)
    {
        for (unsigned i = 0; i < frames; ++i)
            Next();
    }

    TempDir dir_;
    HandlePtr handle_;
    std::vector<uint8_t> buffer_;
};

// status holds the raw code expected from KrLib_FileReadSeek; 25 is the value the playing tests
// compare with KR_STATUS_END_OF_FILE.
struct SeekCase {
    const char* name;
    uint64_t target;
    unsigned status;
    uint16_t nextMark; // 0: at the end
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const SeekCase& c, std::ostream* out)
{
    *out << c.name;
}

class SeekTargets : public PassiveSeek, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTargets, LandOnTheLastRecordAtOrBeforeTheTargetFromEveryPosition)
{
    const SeekCase& c = GetParam();
    Open();
    // From the head, from the middle (moving back), from the last record, and from the end of the file.
    for (unsigned alreadyRead : {0u, 7u, 10u, 11u}) {
        // Rewinds first, so each starting position is reached by reading forward from record 1.
        ASSERT_EQ(KrLib_FileReadSeek(handle_.get(), 0), KR_STATUS_OK);
        Read(alreadyRead);
        // Reading 11 frames goes one past the last record, which sets the end flag; 10 frames
        // leave the position on the last record.
        ASSERT_EQ(KrLib_GetFileReadEOF(handle_.get()), alreadyRead > 10 ? 1u : 0u);
        EXPECT_EQ(KrLib_FileReadSeek(handle_.get(), c.target), c.status) << "after " << alreadyRead;
        // The end flag is set exactly when the seek reports 25, whatever it was before the seek.
        EXPECT_EQ(KrLib_GetFileReadEOF(handle_.get()), c.status == 25 ? 1u : 0u) << "after " << alreadyRead;
        if (c.status == 0) {
            EXPECT_EQ(Next(), c.nextMark) << "after " << alreadyRead;
            // The current frame number after the read equals the record's mark.
            EXPECT_EQ(KrLib_GetFileCurrentFrameNumber(handle_.get()), c.nextMark);
        }
    }
}

// Worked cases: BeforeFive is 1459, just before record 5 at 1460, so it lands on record 4 at 1345.
// Zero is before the head and lands on record 1. JustBeyondTheLast is 2036, one past record 10 at
// 2035, so it reports the end.
INSTANTIATE_TEST_SUITE_P(
    Targets, SeekTargets,
    ::testing::Values(SeekCase{"Zero", 0, 0, 1}, SeekCase{"TheHead", kHead, 0, 1},
                      SeekCase{"RecordFive", OffsetOf(5), 0, 5}, SeekCase{"AfterFive", OffsetOf(5) + 1, 0, 5},
                      SeekCase{"BeforeFive", OffsetOf(5) - 1, 0, 4}, SeekCase{"TheLast", OffsetOf(10), 0, 10},
                      SeekCase{"JustBeyondTheLast", OffsetOf(10) + 1, 25, 0},
                      SeekCase{"FarBeyond", 1ull << 40, 25, 0}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// Seeking needs a non-null handle that plays a file and has been started but not stopped; the
// camera handle fails the same way as an unstarted file handle.
TEST_F(PassiveSeek, StatusesBeforeAndAfterPlayback)
{
    const std::string path = dir_.Path("state.kri");
    WriteRecording(path, EvenRecords(3, kInterval));
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    HandlePtr handle(opened);
    EXPECT_EQ(KrLib_FileReadSeek(nullptr, 0), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_FileReadSeek(opened, 0), KR_STATUS_INVALID_STATE);
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    EXPECT_EQ(KrLib_FileReadSeek(opened, 0), KR_STATUS_OK);
    ASSERT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
    EXPECT_EQ(KrLib_FileReadSeek(opened, 0), KR_STATUS_INVALID_STATE);
    HandlePtr camera = MakeReadyHandle(kProduct80);
    EXPECT_EQ(KrLib_FileReadSeek(camera.get(), 0), KR_STATUS_INVALID_STATE);
}

// The frame rate written into the recording's header, passed through RecordingOptions.
struct RateCase {
    const char* name;
    uint32_t numerator;
    uint32_t denominator;
};

void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

class SeekEstimates : public PassiveSeek, public ::testing::WithParamInterface<RateCase> {};

// The header's rate only guides the first jump; the stamps decide, whatever the file claims.
TEST_P(SeekEstimates, LandExactlyInALongRecording)
{
    RecordingOptions options;
    options.rateNumerator = GetParam().numerator;
    options.rateDenominator = GetParam().denominator;
    Open(300, options);
    // The targets jump forward and back, including the first and last records and the neighbours
    // 150 and 151.
    const unsigned targets[] = {174, 12, 299, 150, 151, 2, 300, 1};
    for (unsigned record : targets) {
        // 20 stays inside the 115 gap, so the seek must still land on the record itself.
        const uint64_t within = record < 300 ? 20 : 0; // past the last record would be the end
        ASSERT_EQ(KrLib_FileReadSeek(handle_.get(), OffsetOf(record) + within), KR_STATUS_OK) << record;
        EXPECT_EQ(Next(), record);
        // Moves the position away before the next seek; after record 300, this read reaches the
        // end, so the next seek starts from there.
        Read(3);
    }
}

// The rates include one with a zero denominator.
INSTANTIATE_TEST_SUITE_P(Rates, SeekEstimates,
                         ::testing::Values(RateCase{"Recorded", 259, 30}, RateCase{"Overshooting", 1000, 1},
                                           RateCase{"Undershooting", 1, 1000}, RateCase{"ZeroDenominator", 259, 0}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(PassiveSeek, ADamagedMarkerOnTheWayIsAFileError)
{
    const std::string path = dir_.Path("damaged.kri");
    WriteRecording(path, EvenRecords(10, kInterval, kHead));
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Overwrites one byte at a fixed offset in the written file with '?'. The test expects a seek
    // to record 7 to meet it and fail.
    bytes[366 + 4 * (6 + 10240 + 160)] = '?';
    WriteFileBytes(path, bytes);
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
    handle_.reset(opened);
    buffer_.resize(opened->frameBytes);
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    EXPECT_EQ(KrLib_FileReadSeek(opened, OffsetOf(7)), KR_STATUS_INVALID_FILE_FORMAT);
    // The seek's failure is also kept as the handle's file error.
    EXPECT_EQ(KrLib_GetFileError(opened), KR_STATUS_INVALID_FILE_FORMAT);
}

// The counters are atomic because the callbacks run on the player thread while the test reads
// them.
struct Counter {
    std::atomic<int> frames{0};
    std::atomic<int> eofs{0};
    std::atomic<uint16_t> lastMark{0};
    static void OnFrame(_KrDev*, unsigned char* frame, unsigned int, void* self)
    {
        auto* c = static_cast<Counter*>(self);
        c->lastMark.store(FrameMark(frame));
        c->frames.fetch_add(1);
    }
    static void OnEof(_KrDev*, void* self) { static_cast<Counter*>(self)->eofs.fetch_add(1); }
};

// Polls once a millisecond for up to 20000 tries, then reports the final state of the condition.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 20000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// A playing handle over ten records kInterval apart, its frames and ends counted into `counter`.
HandlePtr StartPlaying(const TempDir& dir, const char* name, Counter* counter, double speed)
{
    const std::string path = dir.Path(name);
    WriteRecording(path, EvenRecords(10, kInterval, kHead));
    _KrDev* opened = nullptr;
    // EXPECT rather than ASSERT, because this helper returns a value; callers check the handle for
    // null.
    EXPECT_EQ(KrLib_FileReadSetup(&opened, path.c_str(), Counter::OnFrame, Counter::OnEof, counter), KR_STATUS_OK);
    HandlePtr handle(opened);
    if (opened) {
        // The speed is applied before playback starts; every caller passes 0.0 and then waits for
        // the end.
        KrLib_SetFileReadSpeed(opened, speed);
        EXPECT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    }
    return handle;
}

TEST(PlayingSeek, SeekFromTheParkedEndPlaysOnFromTheNewPosition)
{
    TempDir dir;
    Counter counter;
    HandlePtr handle = StartPlaying(dir, "parked.kri", &counter, 0.0);
    _KrDev* opened = handle.get();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(WaitFor([&] { return counter.eofs.load() == 1; }));
    EXPECT_EQ(counter.frames.load(), 10);

    ASSERT_EQ(KrLib_FileReadSeek(opened, OffsetOf(3)), KR_STATUS_OK); // leaves the end; the thread plays on
    ASSERT_TRUE(WaitFor([&] { return counter.eofs.load() == 2; }));
    // 10 from the first pass, plus records 3 to 10 again: 10 + 8 = 18.
    EXPECT_EQ(counter.frames.load(), 18); // records 3 to 10 once more
    EXPECT_EQ(counter.lastMark.load(), 10);

    // Beyond the end: 25, and the end-of-file callback once more.
    EXPECT_EQ(KrLib_FileReadSeek(opened, OffsetOf(10) + 1), KR_STATUS_END_OF_FILE);
    // Checked without waiting, so the end-of-file callback must run before the seek returns.
    EXPECT_EQ(counter.eofs.load(), 3);
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
}

// A pause at the parked end is kept: the seek back lands paused, and only the resume plays on.
TEST(PlayingSeek, APauseAtTheEndOutlastsASeekBack)
{
    TempDir dir;
    Counter counter;
    HandlePtr handle = StartPlaying(dir, "pausedend.kri", &counter, 0.0);
    _KrDev* opened = handle.get();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(WaitFor([&] { return counter.eofs.load() == 1; }));

    KrLib_FileReadPause(opened);
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 1u);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 1u);
    KrLib_FileReadResume(opened); // at the end, a resume leaves the end alone
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 0u);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 1u);
    // Paused again, so the seek below happens on a paused player.
    KrLib_FileReadPause(opened);

    // The seek clears the end flag but not the pause.
    ASSERT_EQ(KrLib_FileReadSeek(opened, OffsetOf(8)), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFileReadEOF(opened), 0u);
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 1u);
    // playerParked reaching 1 shows the thread is waiting; no frame was delivered while paused.
    ASSERT_TRUE(WaitFor([&] { return handle->playerParked.load() == 1; }));
    EXPECT_EQ(counter.frames.load(), 10);
    KrLib_FileReadResume(opened);
    ASSERT_TRUE(WaitFor([&] { return counter.eofs.load() == 2; }));
    EXPECT_GE(counter.frames.load(), 12); // 9 and 10, and 8 unless the pause dropped it
    EXPECT_EQ(counter.lastMark.load(), 10);
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
    // Once stopped, a playback handle cannot be started again.
    EXPECT_EQ(KrLib_CaptureStart(opened), KR_STATUS_INVALID_STATE);
}

TEST(PlayingSeek, APausedPlayerStaysPausedAndResumesAtTheNewPosition)
{
    TempDir dir;
    const std::string path = dir.Path("paused.kri");
    WriteRecording(path, EvenRecords(10, kInterval, kHead));
    Counter counter;
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadSetup(&opened, path.c_str(), Counter::OnFrame, Counter::OnEof, &counter), KR_STATUS_OK);
    HandlePtr handle(opened);
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    KrLib_FileReadPause(opened); // at speed 1 the player is waiting for its second frame
    ASSERT_TRUE(WaitFor([&] { return handle->playerParked.load() == 1; }));
    // Whatever was delivered before the pause took hold; only this count matters below.
    const int before = counter.frames.load();
    ASSERT_EQ(KrLib_FileReadSeek(opened, OffsetOf(8)), KR_STATUS_OK);
    // Gives a wrongly running player time to deliver frames, so that the unchanged count shows it
    // stayed paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(counter.frames.load(), before);
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 1u);
    KrLib_FileReadResume(opened);
    ASSERT_TRUE(WaitFor([&] { return counter.eofs.load() == 1; }));
    // Resuming delivers records 8, 9 and 10 and then the end.
    EXPECT_EQ(counter.frames.load(), before + 3); // records 8, 9 and 10
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
}

} // namespace
