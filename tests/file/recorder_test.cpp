// The recorder: set-up, start and stop statuses, what each offered frame becomes in the file, and
// write failures.
#include "recording_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace korvan::test;

// Length of the header line the recorder writes: the magic, the geometry and rate tokens, the
// fixed tags, 48 hex digits of device information and 256 hex digits of extended information, then
// a newline. recording_format_test builds the same 366 bytes token by token.
constexpr size_t kHeader = 366;
// One record of the 80 x 60 model: the six-byte "FRAME\n" marker, a frame of 64 lines (60 image
// plus 4 extra) of 80 two-byte words, then a 160-byte trailer whose head holds the stamp.
constexpr size_t kRecord80 = 6 + 10240 + 160;

// One record as read back: the raw frame bytes, the stamp decoded from the trailer's first 28
// bytes, and whether every trailer byte after the stamp is zero.
struct Record {
    std::vector<uint8_t> frame;
    KrFrameStamp stamp;
    bool trailerRestZero;
};

// Splits a recorder's file into records in whole-record strides from the end of the header. It
// flags a record without the marker and a tail that is not a whole record, but still returns the
// complete records. Only 80 x 60 recordings fit these sizes.
std::vector<Record> Records(const std::vector<uint8_t>& file)
{
    std::vector<Record> records;
    // The bound stops at the last complete record, so a trailing fragment is never read, and a
    // file holding only the header yields no records.
    for (size_t at = kHeader; at + kRecord80 <= file.size(); at += kRecord80) {
        EXPECT_EQ(std::memcmp(&file[at], "FRAME\n", 6), 0) << "record at " << at;
        Record r;
        r.frame.assign(file.begin() + at + 6, file.begin() + at + 6 + 10240);
        const uint8_t* trailer = &file[at + 6 + 10240];
        r.stamp = korvan::GetFrameStamp(trailer);
        // Trailer bytes 28 to 159 lie past the 28-byte stamp (an 8-byte offset, a 4-byte number
        // and eight 2-byte date fields), and the recorder must leave them zero.
        r.trailerRestZero = std::all_of(trailer + 28, trailer + 160, [](uint8_t b) { return b == 0; });
        records.push_back(r);
    }
    EXPECT_EQ((file.size() - kHeader) % kRecord80, 0u) << "a partial record";
    return records;
}

// Offers the whole buffer to the passive recorder, so tests can pass padded or short buffers. The
// result is the call's raw unsigned status.
unsigned Add(_KrDev* handle, std::vector<uint8_t>& frame)
{
    return KrLib_FileWritePassiveAdd(handle, frame.data(), static_cast<unsigned>(frame.size()));
}

TEST(RecorderStatus, NullHandleAndNotReady)
{
    uint8_t frame[4] = {};
    EXPECT_EQ(KrLib_FileWriteSetup(nullptr, "x"), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_FileWritePassiveSetup(nullptr, "x", 259, 30), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_FileWriteStart(nullptr), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_FileWritePassiveAdd(nullptr, frame, 4), 20u);
    EXPECT_EQ(KrLib_FileWriteStop(nullptr), KR_STATUS_NULL_POINTER);

    TempDir dir;
    // The handle is built but not marked ready, so every recorder call must refuse before it
    // touches the path.
    HandlePtr handle = MakeReadyHandle(kProduct80, {.ready = false});
    const std::string path = dir.Path("never.kri");
    EXPECT_EQ(KrLib_FileWriteSetup(handle.get(), path.c_str()), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_FileWritePassiveAdd(handle.get(), frame, 4), 4u);
    EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_DEVICE_NOT_READY);
    // ReadFileBytes gives an empty vector for a file that does not exist, so this shows no setup
    // created the path.
    EXPECT_TRUE(ReadFileBytes(path).empty());
}

// Extended information set on one thread while a recording opens on another reaches the header
// whole: one set or the other, never a mixture (and no data race under ThreadSanitizer).
TEST(RecorderHeader, ExtendedInformationSetMeanwhileIsWrittenWhole)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    const std::string path = dir.Path("ext.kri");
    // Tells the setter thread to stop once the 200 headers are checked. It is atomic because the
    // setter's loop reads it while this thread stores it.
    std::atomic<bool> done{false};
    std::thread setter([&] {
        unsigned char info[128];
        // The pattern alternates on every pass, so a header torn between two sets would show a mix
        // of 1s and 2s in its hex.
        for (unsigned n = 0; !done; ++n) {
            std::memset(info, n % 2 ? 0x11 : 0x22, sizeof info);
            KrLib_Priv_SetExtInfo(handle.get(), info, sizeof info);
        }
    });
    for (int n = 0; n < 200; ++n) {
        ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // Only setup and stop run, with no frames, so the file is exactly the header and the E
        // token's hex ends one byte before the end of the file.
        ASSERT_EQ(file.size(), kHeader);
        const std::string ext(file.end() - 257, file.end() - 1); // the E token's hex, before the newline
        // The 0x11 pattern becomes 256 '1' digits and 0x22 becomes 256 '2' digits. All '0' is
        // accepted for a header written before the setter's first store.
        EXPECT_TRUE(ext == std::string(256, '1') || ext == std::string(256, '2') || ext == std::string(256, '0'))
            << ext;
    }
    done = true;
    setter.join();
}

TEST(RecorderStatus, StateErrors)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    // With no recording set up, start and stop are state errors, not null or readiness errors.
    EXPECT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_INVALID_STATE);
    // A null path is reported as a null pointer even on a ready handle.
    EXPECT_EQ(KrLib_FileWriteSetup(handle.get(), nullptr), KR_STATUS_NULL_POINTER);

    ASSERT_EQ(KrLib_FileWriteSetup(handle.get(), dir.Path("a.kri").c_str()), KR_STATUS_OK);
    // A handle holds one recording, so a second setup of either kind is refused while the first is
    // open, and the first still stops cleanly.
    EXPECT_EQ(KrLib_FileWriteSetup(handle.get(), dir.Path("b.kri").c_str()), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_FileWritePassiveSetup(handle.get(), dir.Path("b.kri").c_str(), 1, 1), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
    // Stop closes and forgets the recording, so a second stop is back in the no-recording state.
    EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_INVALID_STATE);

}

// A handle that plays a recording has no recorder, opened or stopped: every recorder call answers 22,
// the target file keeps its bytes, and the stopped handle does not start again.
TEST(RecorderStatus, PlaybackHandlesHaveNoRecorder)
{
    // Runs once on a freshly opened player and once on a player that was started and stopped,
    // because both states must refuse the recorder.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "opened");
        TempDir dir;
        const std::string played = dir.Path("played.kri");
        WriteRecording(played, EvenRecords(2, 100));
        const std::string target = dir.Path("target.kri");
        // A target that is not empty shows that no recorder call opened or truncated it.
        WriteFileBytes(target, {'k', 'e', 'e', 'p'});
        _KrDev* opened = nullptr;
        ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, played.c_str()), KR_STATUS_OK);
        HandlePtr player(opened);
        std::vector<uint8_t> frame = MarkedFrame(opened, 1);
        if (stopped) {
            ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
            ASSERT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
        }
        EXPECT_EQ(KrLib_FileWriteSetup(opened, target.c_str()), KR_STATUS_INVALID_STATE);
        EXPECT_EQ(KrLib_FileWritePassiveSetup(opened, target.c_str(), 259, 30), KR_STATUS_INVALID_STATE);
        EXPECT_EQ(KrLib_FileWriteStart(opened), KR_STATUS_INVALID_STATE);
        EXPECT_EQ(Add(opened, frame), KR_STATUS_INVALID_STATE);
        EXPECT_EQ(KrLib_FileWriteStop(opened), KR_STATUS_INVALID_STATE);
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        if (stopped) {
            EXPECT_EQ(KrLib_CaptureStart(opened), KR_STATUS_INVALID_STATE);
        } else {
            // The refused recorder calls must not disturb playback: an opened player still starts
            // and reads its first record with no file error.
            ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
            EXPECT_EQ(KrLib_FileReadPassiveNext(opened, frame.data(), static_cast<unsigned>(frame.size())),
                      KR_STATUS_OK);
            EXPECT_EQ(KrLib_GetFileError(opened), KR_STATUS_OK);
        }
    }
}

// A camera lost while recording (unplugged, reconnected, invalidated) still has its recording closed
// by the stop: 0 with every frame in the file, or 23 when the file could not be written.
TEST(RecorderStatus, StopOnALostCameraClosesTheFile)
{
    struct Case {
        const char* name;
        bool fullDevice;
        unsigned stopStatus;
    };
    // The normal case records to a real file. The failing case records to /dev/full, where writes
    // fail for lack of space, so stop must report the I/O error yet still close.
    for (const Case& c : {Case{"Complete", false, KR_STATUS_OK}, Case{"WriteFailed", true, KR_STATUS_FILE_IO_ERROR}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.fullDevice ? "/dev/full" : dir.Path("cut.kri");
        HandlePtr handle = MakeReadyHandle(kProduct80);
        ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);
        // Add results are ignored because some of them fail on /dev/full, and this test is about
        // what stop does.
        for (uint16_t mark = 1; mark <= 3; ++mark) {
            std::vector<uint8_t> frame = MarkedFrame(handle.get(), mark);
            Add(handle.get(), frame);
        }
        // Puts the handle into the lost-camera state after it has accepted the frames.
        KrLib_Invalidate(handle.get());
        EXPECT_EQ(KrLib_FileWriteStop(handle.get()), c.stopStatus);
        // Stop releases the writer whether or not the final write succeeded.
        EXPECT_EQ(handle->recordingWriter, nullptr);
        EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_DEVICE_NOT_READY) << "nothing left to close";
        if (!c.fullDevice) {
            // Three records, the last carrying mark 3, show that every frame added before the loss
            // reached the file.
            const std::vector<Record> records = Records(ReadFileBytes(path));
            ASSERT_EQ(records.size(), 3u);
            EXPECT_EQ(FrameMark(records[2].frame.data()), 3u);
        }
    }
}

TEST(RecorderStatus, FailedSetupLeavesNothingBehind)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    // Preset rate fields let the test see that a failed passive setup clears them. It keeps
    // neither the old rate nor the offered 259/30.
    handle->frameRateNumerator = 259;
    handle->frameRateDenominator = 10;
    const std::string path = dir.Path("no/such/dir/x.kri");
    // The directory does not exist, so opening the file fails before any header is written.
    EXPECT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_FILE_IO_ERROR);
    EXPECT_EQ(handle->fileStream.get(), nullptr);
    EXPECT_EQ(handle->recordingWriter, nullptr);
    EXPECT_EQ(handle->passiveMode, 0u);
    EXPECT_EQ(handle->frameRateNumerator, 0u);
    EXPECT_EQ(handle->frameRateDenominator, 0u);
    // The normal setup fails the same way rather than with a state error, which shows the failed
    // passive setup left no recording open.
    EXPECT_EQ(KrLib_FileWriteSetup(handle.get(), path.c_str()), KR_STATUS_FILE_IO_ERROR);
    // The handle can try again.
    EXPECT_EQ(KrLib_FileWriteSetup(handle.get(), dir.Path("x.kri").c_str()), KR_STATUS_OK);
    EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
}

TEST(PassiveRecording, SkipsWrongRevisionsAndNumbersTheWrittenFrames)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    const std::string path = dir.Path("passive.kri");
    ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);

    // Mark 99 makes a wrong frame recognisable if it ever leaks into the file.
    std::vector<uint8_t> wrong = MarkedFrame(handle.get(), 99);
    // A revision other than the camera's makes the recorder skip the frame while still answering
    // 0.
    wrong[handle->imageBytes + 1] = 9; // revision 9 on a revision-14 camera
    std::vector<uint8_t> first = MarkedFrame(handle.get(), 1);
    std::vector<uint8_t> second = MarkedFrame(handle.get(), 2);
    EXPECT_EQ(Add(handle.get(), wrong), 0u); // skipped, but it sets the time base
    // The pause gives the first written frame a measurable offset from the skipped one. The check
    // below allows 25 of the 30 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Add(handle.get(), first), 0u);
    EXPECT_EQ(Add(handle.get(), wrong), 0u);
    // A driver buffer may be longer than the frame: only the frame is recorded.
    second.resize(second.size() + 100, 0xEE);
    EXPECT_EQ(Add(handle.get(), second), 0u);
    // Shrinks the buffer back to the frame alone for the comparison with what was recorded.
    second.resize(second.size() - 100);
    // One byte short of a frame, this block is refused with 6 and nothing is written: the read
    // below finds only two records.
    std::vector<uint8_t> shortBlock(handle->frameBytes - 1, 0);
    EXPECT_EQ(Add(handle.get(), shortBlock), 6u);
    ASSERT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
    EXPECT_EQ(handle->passiveMode, 0u);

    std::vector<Record> records = Records(ReadFileBytes(path));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frame, first);
    EXPECT_EQ(records[1].frame, second);
    // Numbers count written frames only, so the skipped frames before and between them leave no
    // gaps.
    EXPECT_EQ(records[0].stamp.frameNumber, 1u);
    EXPECT_EQ(records[1].stamp.frameNumber, 2u);
    EXPECT_GE(records[0].stamp.timeOffset, 25u); // counted from the skipped frame
    EXPECT_GE(records[1].stamp.timeOffset, records[0].stamp.timeOffset);
    // The date-time comes from the clock at recording time, so only a lower bound is checked.
    EXPECT_GE(records[0].stamp.dateTime.year, 2024u);
    EXPECT_TRUE(records[0].trailerRestZero);
    EXPECT_TRUE(records[1].trailerRestZero);
}

TEST(PassiveRecording, FirstFrameHasOffsetZeroAndANewSetUpNumbersFromOne)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    std::vector<uint8_t> frame = MarkedFrame(handle.get(), 5);
    for (const char* name : {"one.kri", "two.kri"}) {
        const std::string path = dir.Path(name);
        // Each pass sets up a new file on the same handle after the previous stop.
        ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_OK);
        ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Add(handle.get(), frame), 0u);
        ASSERT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
        std::vector<Record> records = Records(ReadFileBytes(path));
        ASSERT_EQ(records.size(), 3u) << name;
        // With nothing skipped, the time base is the first frame itself, so its offset is zero.
        EXPECT_EQ(records[0].stamp.timeOffset, 0u) << name;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(records[i].stamp.frameNumber, i + 1) << name;
    }
}

TEST(PassiveRecording, StartAgainRestartsTheNumberingInTheSameFile)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    std::vector<uint8_t> frame = MarkedFrame(handle.get(), 5);
    const std::string path = dir.Path("restart.kri");
    ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), path.c_str(), 259, 30), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);
    ASSERT_EQ(Add(handle.get(), frame), 0u);
    ASSERT_EQ(Add(handle.get(), frame), 0u);
    // A second start without a stop keeps writing the same file but resets the frame number and
    // the time base.
    ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);
    ASSERT_EQ(Add(handle.get(), frame), 0u);
    ASSERT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
    std::vector<Record> records = Records(ReadFileBytes(path));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].stamp.frameNumber, 1u);
    EXPECT_EQ(records[2].stamp.timeOffset, 0u);
}

TEST(NormalRecording, InstallsTheHookAndRemovesItAtStop)
{
    TempDir dir;
    HandlePtr handle = MakeReadyHandle(kProduct80);
    // The normal setup takes its rate from these fields rather than from arguments, as the header
    // check below shows.
    handle->frameRateNumerator = 259;
    handle->frameRateDenominator = 10;
    const std::string path = dir.Path("hooked.kri");
    ASSERT_EQ(KrLib_FileWriteSetup(handle.get(), path.c_str()), KR_STATUS_OK);
    EXPECT_EQ(handle->preProcHook.load(), nullptr); // nothing is recorded before the start
    ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);
    KrPreProcHook hook = handle->preProcHook.load();
    // The test calls the installed hook directly and keeps its pointer past the stop.
    ASSERT_NE(hook, nullptr);
    std::vector<uint8_t> frame = MarkedFrame(handle.get(), 1);
    hook(handle.get(), frame.data(), static_cast<unsigned>(frame.size()));
    hook(handle.get(), frame.data(), 100); // a short block is not a frame: skipped, nothing read past it
    ASSERT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_OK);
    EXPECT_EQ(handle->preProcHook.load(), nullptr);
    hook(handle.get(), frame.data(), static_cast<unsigned>(frame.size())); // after the stop: dropped

    std::vector<uint8_t> file = ReadFileBytes(path);
    // The first 21 characters are "YUV4MPEG2 W80 H65   F", so bytes 21 to 27 hold the handle's
    // rate, 259:10, and one padding space.
    EXPECT_EQ(std::string(file.begin() + 21, file.begin() + 28), "259:10 ");
    std::vector<Record> records = Records(file);
    // Only the full-size block offered before the stop was recorded.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frame, frame);
}

TEST(RecorderFailure, AFailedWriteIsReportedAndEndsTheFile)
{
    HandlePtr handle = MakeReadyHandle(kProduct80);
    // The header fits the stream's buffer; the first frame does not, and the device is full.
    ASSERT_EQ(KrLib_FileWritePassiveSetup(handle.get(), "/dev/full", 259, 30), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileWriteStart(handle.get()), KR_STATUS_OK);
    std::vector<uint8_t> frame = MarkedFrame(handle.get(), 1);
    // The first frame spills the stream buffer onto the full device, so the add reports the write
    // failure.
    EXPECT_EQ(Add(handle.get(), frame), 23u);
    // After a failure, each later frame gets the same code.
    EXPECT_EQ(Add(handle.get(), frame), 23u);
    EXPECT_EQ(handle->frameCounter, 1u); // the second frame was not written at all
    std::vector<uint8_t> wrong = MarkedFrame(handle.get(), 2);
    wrong[handle->imageBytes + 1] = 9;
    EXPECT_EQ(Add(handle.get(), wrong), 0u); // a skipped frame is no failure
    // Stop still reports the earlier failure, and it releases the writer.
    EXPECT_EQ(KrLib_FileWriteStop(handle.get()), KR_STATUS_FILE_IO_ERROR);
    EXPECT_EQ(handle->recordingWriter, nullptr);
}

} // namespace
