// The time-based gain pre-scans: the worked histogram example, reuse between the two kinds, the step
// and span rules, the reference strip, agreement with a frame's own histogram, and quiescing a playing
// player.
#include "recording_fixture.h"

#include "render/gain_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace korvan::test;

constexpr uint64_t kAll = ~0ull;

// A passive playback of the given frames, one record each, 100 ms apart from `head`; started. The
// noise filter is off so that the decoded table is the frame's words.
class PreScan : public ::testing::Test {
protected:
    void Open(const std::vector<std::vector<uint8_t>>& frames, uint64_t head = 0)
    {
        const std::string path = dir_.Path("scan.kri");
        RecordingOptions options;
        options.frames = frames;
        WriteRecording(path, EvenRecords(static_cast<unsigned>(frames.size()), 100, head), options);
        _KrDev* opened = nullptr;
        ASSERT_EQ(KrLib_FileReadPassiveSetup(&opened, path.c_str()), KR_STATUS_OK);
        handle_.reset(opened);
        opened->noiseFilter = 0;
        ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    }
    void TearDown() override
    {
        if (handle_)
            KrLib_CaptureStop(handle_.get());
    }
    unsigned Scan(bool linear, unsigned step = 1, uint64_t start = 0, uint64_t end = kAll)
    {
        return KrLib_FileTimeBasedAGCSetup(handle_.get(), linear ? 1 : 0, step, start, end);
    }

    TempDir dir_;
    HandlePtr handle_;
    HandlePtr model_ = ModelHandle();
};

// Pixel 0 is 20000 and outside the gain ROI; the others are half 29000, half 31000.
std::vector<uint8_t> WorkedExampleFrame(const _KrDev* model)
{
    FrameBuilder frame = FrameFor(model);
    for (unsigned i = 0; i < frame.pixelCount(); ++i)
        frame.SetPixelIndex(i, i < frame.pixelCount() / 2 ? 29000 : 31000);
    frame.SetPixelIndex(0, 20000);
    return frame.bytes();
}

TEST_F(PreScan, HistogramOfTheWorkedExample)
{
    std::vector<uint8_t> frame = WorkedExampleFrame(model_.get());
    Open({frame, frame, frame}, 10);
    handle_->agcRoiMask[0] = 0;
    handle_->agcRoiMaskFull = false;
    ASSERT_EQ(Scan(false), KR_STATUS_OK);
    EXPECT_EQ(handle_->timeBasedTableValid, 1u);
    EXPECT_EQ(handle_->timeBasedTableMin, 28672u);
    EXPECT_EQ(handle_->timeBasedTableMax, 31744u);
    // Per frame: 20000 in bin 0 (below the low limit, counted though outside the ROI), 2399 words of
    // 29000 in bin 3, 2400 of 31000 in bin 24; 14400 words in all.
    const KrLevelEntry* table = handle_->timeBasedTable.get();
    ASSERT_NE(table, nullptr);
    for (int b = 0; b < 32; ++b) {
        const uint32_t slope = b == 3 ? 1024 * 7197 / 14400 : b == 24 ? 512 : 0;
        const uint32_t base = b <= 3 ? 0 : b <= 24 ? 511 : 1023;
        EXPECT_EQ(table[b].slope, slope) << "bin " << b;
        EXPECT_EQ(table[b].base, base) << "bin " << b;
    }
    EXPECT_EQ(handle_->timeBasedAGC, 0u); // the pre-scan does not switch it on
    EXPECT_EQ(KrLib_GetTimeBasedAGC(handle_.get()), 0u);
    KrLib_SetTimeBasedAGC(handle_.get(), 1);
    EXPECT_EQ(KrLib_GetTimeBasedAGC(handle_.get()), 1u);

    // The range pre-scan over the same step and span takes the histogram's grid-aligned limits...
    ASSERT_EQ(Scan(true), KR_STATUS_OK);
    EXPECT_EQ(handle_->timeBasedMin, 28672u);
    EXPECT_EQ(handle_->timeBasedMax, 31744u);
    // ... and scans for itself over another span.
    ASSERT_EQ(Scan(true, 1, 0, 200), KR_STATUS_OK);
    EXPECT_EQ(handle_->timeBasedMin, 29000u);
    EXPECT_EQ(handle_->timeBasedMax, 31000u);
    EXPECT_EQ(handle_->timeBasedRangeValid, 1u);
}

TEST_F(PreScan, TheReferenceStripDoesNotSetTheRange)
{
    FrameBuilder frame = FrameFor(model_.get());
    frame.FillImage(30000);
    for (unsigned y = 0; y < frame.height(); ++y)
        frame.SetPixel(19, y, 45000).SetPixel(0, y, 1000);
    frame.SetPixel(20, 7, 30500);
    Open({frame.bytes()}, 10);
    handle_->refTempRegion = 20;
    ASSERT_EQ(Scan(true), KR_STATUS_OK);
    EXPECT_EQ(handle_->timeBasedMin, 30000u);
    EXPECT_EQ(handle_->timeBasedMax, 30500u);
}

// A pre-scan between the caller's decode and its finish decodes every scanned record afresh, and the
// caller's frame in progress keeps its table.
TEST_F(PreScan, DecodesEachRecordAfreshAndKeepsTheCallersFrame)
{
    FrameBuilder recorded = FrameFor(model_.get());
    recorded.FillImage(30000).SetPixel(20, 7, 30500);
    Open({recorded.bytes(), recorded.bytes()}, 10);
    FrameBuilder callers = FrameFor(model_.get());
    callers.FillImage(40000);
    std::vector<uint8_t> table(handle_->imageBytes);
    ASSERT_EQ(KrLib_Decode(handle_.get(), callers.data(), table.data(), handle_->imageBytes, 0, 1), KR_STATUS_OK);

    ASSERT_EQ(Scan(true), KR_STATUS_OK);
    EXPECT_EQ(handle_->timeBasedMin, 30000u);
    EXPECT_EQ(handle_->timeBasedMax, 30500u);

    std::vector<uint8_t> after(handle_->imageBytes);
    ASSERT_EQ(KrLib_GetTempTable(handle_.get(), after.data(), handle_->imageBytes), KR_STATUS_OK);
    EXPECT_EQ(after, table);
    EXPECT_EQ(handle_->decoded, 1u) << "the caller still finishes its own frame";
}

// The scan holds the file while it reads: a seek on another thread waits for it, and neither sees
// the file moved under it (ThreadSanitizer is the judge).
TEST_F(PreScan, ASeekOnAnotherThreadWaitsForTheScan)
{
    std::vector<uint8_t> frame = WorkedExampleFrame(model_.get());
    Open({frame, frame, frame, frame}, 10);
    std::atomic<bool> done{false};
    std::thread seeker([&] {
        for (unsigned n = 0; !done; ++n)
            EXPECT_EQ(KrLib_FileReadSeek(handle_.get(), 10 + 100 * (n % 4)), KR_STATUS_OK);
    });
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(Scan(n % 2 == 0), KR_STATUS_OK);
    done = true;
    seeker.join();
}

// A recording of one scene gets the table that scene's own histogram builds, on the same grid (up to
// 65536 for words of 64512 and more), and, inside the gain limits, the same levels.
struct SceneCase {
    const char* name;
    uint16_t fill;
    std::vector<std::pair<unsigned, uint16_t>> pixels; // index, word
    uint32_t lo; // the grid
    uint32_t hi;
};

void PrintTo(const SceneCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneScene : public PreScan, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(OneScene, GetsTheTableAndLevelsOfTheScenesOwnHistogram)
{
    const SceneCase& c = GetParam();
    FrameBuilder frame = FrameFor(model_.get());
    frame.FillImage(c.fill);
    for (const auto& [index, word] : c.pixels)
        frame.SetPixelIndex(index, word);
    Open({frame.bytes(), frame.bytes()}, 10);
    handle_->refTempRegion = 0; // with the whole mask, every pixel counts in a frame's histogram too
    ASSERT_EQ(Scan(false), KR_STATUS_OK);
    EXPECT_EQ(handle_->timeBasedTableMin, c.lo);
    EXPECT_EQ(handle_->timeBasedTableMax, c.hi);

    const unsigned pixels = handle_->pixelCount;
    std::vector<uint16_t> words(pixels);
    ASSERT_EQ(KrLib_Decode(handle_.get(), frame.data(), words.data(), 2 * pixels, 0, 1), KR_STATUS_OK);
    KrLib_FinishDecode(handle_.get());
    const std::optional<korvan::FrameHistogram> own = korvan::FrameLevelTable(handle_.get(), words.data());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->grid.lo(), c.lo);
    EXPECT_EQ(own->grid.hi(), c.hi);
    for (unsigned b = 0; b < korvan::kHistogramBins; ++b) {
        EXPECT_EQ(handle_->timeBasedTable[b].base, own->table[b].base) << "bin " << b;
        EXPECT_EQ(handle_->timeBasedTable[b].slope, own->table[b].slope) << "bin " << b;
    }

    // The recording-wide limits are clamped into the gain limits (at most 65535) when used, a frame's
    // own are not; below that the images agree.
    if (c.hi > 65535)
        return;
    std::vector<uint8_t> live(pixels);
    std::vector<uint8_t> recordingWide(pixels);
    ASSERT_EQ(KrLib_Decode(handle_.get(), frame.data(), live.data(), pixels, 0, 11), KR_STATUS_OK);
    KrLib_FinishDecode(handle_.get());
    KrLib_SetTimeBasedAGC(handle_.get(), 1);
    ASSERT_EQ(KrLib_Decode(handle_.get(), frame.data(), recordingWide.data(), pixels, 0, 11), KR_STATUS_OK);
    KrLib_FinishDecode(handle_.get());
    EXPECT_EQ(recordingWide, live);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, OneScene,
    ::testing::Values(SceneCase{"TwoTemperatures", 29000, {{3000, 31000}, {3001, 31000}, {4000, 30100}}, 28672, 31744},
                      SceneCase{"OneTemperature", 30000, {}, 29696, 30720},
                      SceneCase{"WideScene", 1500, {{10, 20000}, {11, 41000}, {500, 7777}}, 1024, 41984},
                      SceneCase{"NearTheTopWord", 60000, {{1, 65000}, {2, 65535}}, 59392, 65536}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

struct StepCase {
    const char* name;
    unsigned step;
    uint64_t start;
    uint64_t end;
    unsigned status;
    uint32_t lo; // expected words: record r holds 29000 + 10 r everywhere
    uint32_t hi;
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

class StepAndSpan : public PreScan, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepAndSpan, UseOneRecordInEveryStepAfterTheStartUpToTheEnd)
{
    std::vector<std::vector<uint8_t>> frames;
    for (unsigned r = 1; r <= 10; ++r) // offsets 0, 100, ..., 900
        frames.push_back(MarkedFrame(model_.get(), static_cast<uint16_t>(29000 + 10 * r),
                                     static_cast<uint16_t>(29000 + 10 * r)));
    Open(frames);
    const StepCase& c = GetParam();
    EXPECT_EQ(Scan(true, c.step, c.start, c.end), c.status);
    if (c.status == 0) {
        EXPECT_EQ(handle_->timeBasedMin, c.lo);
        EXPECT_EQ(handle_->timeBasedMax, c.hi);
    } else {
        EXPECT_EQ(handle_->timeBasedRangeValid, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StepAndSpan,
    ::testing::Values(StepCase{"EveryRecordAfterTheStart", 1, 0, kAll, 0, 29020, 29100},
                      StepCase{"EverySecond", 2, 0, kAll, 0, 29030, 29090},
                      StepCase{"EveryThird", 3, 0, kAll, 0, 29040, 29100},
                      StepCase{"EndIsIncluded", 1, 250, 600, 0, 29040, 29070},
                      StepCase{"SpanWithoutRecord", 1, 420, 480, 6, 0, 0},
                      StepCase{"SpanBeforeTheFirst", 2, 0, 0, 6, 0, 0}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(PreScan, AFailedScanLeavesThePreviousDataAndThePlayPosition)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint16_t r = 1; r <= 6; ++r)
        frames.push_back(MarkedFrame(model_.get(), r, static_cast<uint16_t>(30000 + r)));
    Open(frames, 10);
    handle_->agcRoiMask[0] = 0; // the mark
    handle_->agcRoiMaskFull = false;
    std::vector<uint8_t> buffer(handle_->frameBytes);
    ASSERT_EQ(KrLib_FileReadPassiveNext(handle_.get(), buffer.data(), handle_->frameBytes), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FileReadPassiveNext(handle_.get(), buffer.data(), handle_->frameBytes), KR_STATUS_OK);

    ASSERT_EQ(Scan(false), KR_STATUS_OK);
    ASSERT_EQ(Scan(true), KR_STATUS_OK);
    const KrLevelEntry before = handle_->timeBasedTable[29];
    EXPECT_EQ(Scan(true, 1, 5000, 6000), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(Scan(false, 1, 5000, 6000), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(handle_->timeBasedMin, 29696u);
    EXPECT_EQ(handle_->timeBasedMax, 30720u);
    EXPECT_EQ(handle_->timeBasedTableValid, 1u);
    ASSERT_NE(handle_->timeBasedTable.get(), nullptr);
    EXPECT_EQ(handle_->timeBasedTable[29].slope, before.slope);

    ASSERT_EQ(KrLib_FileReadPassiveNext(handle_.get(), buffer.data(), handle_->frameBytes), KR_STATUS_OK);
    EXPECT_EQ(FrameMark(buffer.data()), 3u);
}

TEST_F(PreScan, Statuses)
{
    Open({MarkedFrame(model_.get(), 1)}, 10);
    EXPECT_EQ(KrLib_FileTimeBasedAGCSetup(nullptr, 1, 1, 0, kAll), 20u);
    EXPECT_EQ(Scan(true, 0), KR_STATUS_INVALID_VALUE);
    HandlePtr camera = MakeReadyHandle(kProduct80);
    EXPECT_EQ(KrLib_FileTimeBasedAGCSetup(camera.get(), 1, 1, 0, kAll), 22u);
    KrLib_Invalidate(camera.get());
    EXPECT_EQ(KrLib_FileTimeBasedAGCSetup(camera.get(), 1, 1, 0, kAll), 4u);
    EXPECT_EQ(KrLib_GetTimeBasedAGC(nullptr), 0u);
    KrLib_SetTimeBasedAGC(nullptr, 1);
    ASSERT_EQ(KrLib_CaptureStop(handle_.get()), KR_STATUS_OK);
    EXPECT_EQ(Scan(true), KR_STATUS_INVALID_STATE); // the recording is closed
}

struct Watch {
    std::atomic<int> frames{0};
    std::atomic<int> eofs{0};
    std::atomic<bool> inOrder{true};
    std::atomic<uint16_t> lastMark{0};
    static void OnFrame(_KrDev* handle, unsigned char* frame, unsigned int, void* self)
    {
        auto* w = static_cast<Watch*>(self);
        uint16_t mark = FrameMark(frame);
        if (mark <= w->lastMark.load() || mark != KrLib_GetFileCurrentFrameNumber(handle))
            w->inOrder.store(false);
        w->lastMark.store(mark);
        w->frames.fetch_add(1);
    }
    static void OnEof(_KrDev*, void* self) { static_cast<Watch*>(self)->eofs.fetch_add(1); }
};

TEST(PreScanWhilePlaying, QuiescesThePlayerAndLetsItGoOn)
{
    TempDir dir;
    const std::string path = dir.Path("playing.kri");
    WriteRecording(path, EvenRecords(40, 15, 10));
    Watch watch;
    _KrDev* opened = nullptr;
    ASSERT_EQ(KrLib_FileReadSetup(&opened, path.c_str(), Watch::OnFrame, Watch::OnEof, &watch), KR_STATUS_OK);
    HandlePtr handle(opened);
    opened->noiseFilter = 0;
    ASSERT_EQ(KrLib_CaptureStart(opened), KR_STATUS_OK);
    while (watch.frames.load() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(KrLib_FileTimeBasedAGCSetup(opened, 0, 1, 0, kAll), 0u);
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 0u); // resumed
    for (int i = 0; i < 20000 && watch.eofs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(watch.eofs.load(), 1);
    EXPECT_TRUE(watch.inOrder.load());
    EXPECT_EQ(watch.lastMark.load(), 40);

    // Parked at the end, and paused: nothing to wait for, and a paused player stays paused.
    KrLib_FileReadPause(opened);
    EXPECT_EQ(KrLib_FileTimeBasedAGCSetup(opened, 1, 2, 0, kAll), 0u);
    EXPECT_EQ(KrLib_GetFileReadPaused(opened), 1u);
    EXPECT_EQ(KrLib_CaptureStop(opened), KR_STATUS_OK);
}

} // namespace
