// Streaming capture against the camera double: requests, buffers, the capture thread, loss and stop.
#include "core/internal.h"
#include "double/camera_double.h"
#include "double/frame_pattern.h"
#include "double/stream_control.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using korvan::testing::CameraDouble;
using korvan::testing::StreamDouble;
using korvan_double::StreamRequest;
using namespace std::chrono_literals;

// Camera index 0 matches the `camera=0` key that Open passes to the double, and kDevice is the
// file opened for it.
constexpr int kCamera = 0;
constexpr const char* kDevice = "/dev/video0";
// Fast frames keep the tests short; the requested interval is checked in the request record.
constexpr const char* kFastFrames = " frame_us=5000";

// What the frame callback saw. Storage is reserved up front: the callback allocates nothing.
class FrameLog {
public:
    // The model supplies the width, height and telemetry revision that Record needs to find the
    // frame number, the telemetry and the last pixel. The vectors are reserved so that push_back
    // inside the callback never reallocates.
    explicit FrameLog(uint16_t productId) : model_(korvan_double::StreamModelForProduct(productId))
    {
        numbers_.reserve(kCapacity);
        lengths_.reserve(kCapacity);
    }

    // Plain-function trampoline for the library's callback. userData is the FrameLog that
    // SetUpAndStart passes to KrLib_CaptureSetup.
    static void Callback(_KrDev*, unsigned char* frame, unsigned int length, void* userData)
    {
        static_cast<FrameLog*>(userData)->Record(frame, length);
    }

    // Returns false when fewer than count frames are recorded within the timeout. The predicate is
    // rechecked under the lock on every notify and on spurious wake-ups.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return numbers_.size() >= count; });
    }

    // Copies under the lock, so the test gets a stable snapshot while the capture thread keeps
    // appending.
    std::vector<uint32_t> Numbers()
    {
        std::lock_guard lock(mutex_);
        return numbers_;
    }

    std::vector<unsigned int> Lengths()
    {
        std::lock_guard lock(mutex_);
        return lengths_;
    }

    size_t Count()
    {
        std::lock_guard lock(mutex_);
        return numbers_.size();
    }

    // Frames whose telemetry revision or image pattern was not what the camera sends.
    unsigned BadFrames()
    {
        std::lock_guard lock(mutex_);
        return badFrames_;
    }

    bool RanOnCallerThread() { return ranOnCaller_.load(); }

    // Called by the hook test from within the callback, after recording.
    std::function<void(uint32_t number)> onFrame;

private:
    // Past this many frames, numbers and lengths stop growing and Count stays at the capacity, but
    // badFrames_ still counts every frame.
    static constexpr size_t kCapacity = 100'000;

    void Record(const unsigned char* frame, unsigned int length)
    {
        const uint32_t number = korvan_double::FrameNumberOf(model_, frame);
        // Telemetry follows the image, which uses 2 bytes per pixel. For a width of 80 each image
        // line is 160 bytes, and the telemetry starts after height such lines.
        const unsigned char* telemetry = frame + model_.width * 2 * model_.height;
        const uint32_t x = model_.width - 1;
        const uint32_t y = model_.height - 1;
        // The last image pixel sits at byte offset (y*width + x)*2. Its big-endian word must equal
        // the pattern value, which shows the frame reached the callback whole, up to its end.
        const unsigned char* last = frame + (y * model_.width + x) * 2;
        const bool intact = telemetry[0] == 0 && telemetry[1] == model_.telemetryRevision &&
                            ((last[0] << 8) | last[1]) == korvan_double::PatternWord(x, y);
        // caller_ is the thread that built the log, which is the test thread. A callback running
        // there would mean frames were delivered synchronously instead of on the capture thread.
        if (std::this_thread::get_id() == caller_)
            ranOnCaller_.store(true);
        {
            std::lock_guard lock(mutex_);
            if (numbers_.size() < kCapacity) {
                numbers_.push_back(number);
                lengths_.push_back(length);
            }
            badFrames_ += intact ? 0 : 1;
        }
        // Notifying after the lock is released means a woken waiter does not immediately block on
        // mutex_.
        changed_.notify_all();
        // onFrame runs outside the lock, so it may call back into the library or into this log,
        // such as Count, without deadlocking on mutex_.
        if (onFrame)
            onFrame(number);
    }

    const korvan_double::StreamModel model_;
    const std::thread::id caller_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> numbers_;
    std::vector<unsigned int> lengths_;
    unsigned badFrames_ = 0;
    std::atomic<bool> ranOnCaller_{false};
};

// A test name made of the letters and digits of a text, other characters as underscores.
std::string NameOf(const std::string& text)
{
    std::string name;
    for (char ch : text)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    // An empty text, such as the empty lifecycle order, yields "None". A key such as
    // "fail_ioctl=S_FMT:EINVAL" yields "fail_ioctl_S_FMT_EINVAL".
    return name.empty() ? "None" : name;
}

// Equal neighbours fail too, so a frame delivered twice is caught as well as one delivered out of
// order. Empty and one-element lists pass.
bool StrictlyIncreasing(const std::vector<uint32_t>& numbers)
{
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1])
            return false;
    return true;
}

template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms, checking the predicate before the deadline on each round. A predicate that
    // becomes true late may therefore still be seen once after the deadline has nearly passed.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool DeviceFileExists()
{
    struct stat st{};
    return stat(kDevice, &st) == 0;
}

class CaptureTest : public ::testing::Test {
protected:
    void Open(const std::string& cameraKeys, uint16_t productId = 0x2301)
    {
        char product[16];
        // A productId of 0x2301 gives "0x2301", so the double is configured with "camera=0
        // frames=pattern product=0x2301 " followed by the test's own keys.
        std::snprintf(product, sizeof product, "0x%04X", productId);
        CameraDouble::Configure("camera=0 frames=pattern product=" + std::string(product) + " " + cameraKeys);
        unsigned int hostError = 0;
        ASSERT_EQ(KrLib_GetDeviceByDeviceFile(kDevice, &handle_, &hostError), KR_STATUS_OK);
        // The log is built with the same productId as the double, so it decodes frames with the
        // layout the double sends.
        log_ = std::make_unique<FrameLog>(productId);
    }

    void TearDown() override
    {
        KrLib_Release(handle_);
        handle_ = nullptr;
        // Checked after KrLib_Release, so any buffer that release left mapped fails the test that
        // caused it.
        EXPECT_EQ(StreamDouble::Mappings(), 0u) << "a buffer mapping outlived its handle";
    }

    unsigned int SetUpAndStart(unsigned int mode = 0)
    {
        // An EXPECT rather than an ASSERT: a failed set-up is reported, but the start is still
        // attempted and its status returned to the caller.
        EXPECT_EQ(KrLib_CaptureSetup(handle_, mode, FrameLog::Callback, log_.get()), KR_STATUS_OK);
        return KrLib_CaptureStart(handle_);
    }

    // No thread, no table, no mapping, no driver buffer.
    void ExpectNothingStreaming()
    {
        EXPECT_EQ(handle_->captureThreadStarted, 0u);
        EXPECT_EQ(handle_->captureBuffers, nullptr);
        EXPECT_EQ(StreamDouble::Mappings(), 0u);
        EXPECT_EQ(StreamDouble::Stats(kCamera).buffersAllocated, 0u);
    }

    _KrDev* handle_ = nullptr;
    std::unique_ptr<FrameLog> log_;
};

// ---- requests and frames per model and rate mode ----

struct RateCase {
    uint16_t productId;
    unsigned int mode;
    uint32_t width;
    uint32_t formatHeight; // height + extra lines
    uint32_t rateDenominator;
};

void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << "product " << std::hex << c.productId << std::dec << " mode " << c.mode;
}

class CaptureRequestTest : public CaptureTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(CaptureRequestTest, AsksForModelFormatAndRateAndDeliversWholeFramesInOrder)
{
    const RateCase& c = GetParam();
    Open(kFastFrames, c.productId);
    ASSERT_EQ(SetUpAndStart(c.mode), KR_STATUS_OK);
    // The rate is reported as 259 over the case's denominator, and S_PARM below asks for the
    // inverse as the time per frame. Mode 1 on 0x2301 gives 10/259 s per frame, that is 25.9
    // frames per second, and mode 0 gives 30/259 s.
    EXPECT_EQ(KrLib_GetFrameRateNumerator(handle_), 259u);
    EXPECT_EQ(KrLib_GetFrameRateDenominator(handle_), c.rateDenominator);
    ASSERT_TRUE(log_->WaitFor(8));
    ASSERT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);

    const std::vector<uint32_t> numbers = log_->Numbers();
    EXPECT_TRUE(StrictlyIncreasing(numbers));
    // For 0x2301 this is 80 * 2 * 64 = 10240 bytes, the extra lines included.
    const uint32_t frameBytes = c.width * 2 * c.formatHeight;
    for (unsigned int length : log_->Lengths())
        ASSERT_EQ(length, frameBytes);
    EXPECT_EQ(log_->BadFrames(), 0u);
    EXPECT_FALSE(log_->RanOnCallerThread());

    const auto formats = StreamDouble::Requests(kCamera, VIDIOC_S_FMT);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].error, 0);
    EXPECT_EQ(formats[0].type, V4L2_BUF_TYPE_VIDEO_CAPTURE);
    EXPECT_EQ(formats[0].width, c.width);
    EXPECT_EQ(formats[0].height, c.formatHeight);
    EXPECT_EQ(formats[0].pixelFormat, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(formats[0].field, 0u);
    // Bytes per line and image size are requested as 0, leaving both for the driver to fill in.
    EXPECT_EQ(formats[0].bytesPerLine, 0u);
    EXPECT_EQ(formats[0].sizeImage, 0u);

    const auto intervals = StreamDouble::Requests(kCamera, VIDIOC_S_PARM);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(intervals[0].timePerFrameNumerator, c.rateDenominator);
    EXPECT_EQ(intervals[0].timePerFrameDenominator, 259u);

    const auto buffers = StreamDouble::Requests(kCamera, VIDIOC_REQBUFS);
    // Exactly two buffer requests: count 2 when capture starts, and count 0 when it stops, which
    // hands the driver's buffers back.
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].count, 2u);
    EXPECT_EQ(buffers[0].memory, static_cast<uint32_t>(V4L2_MEMORY_MMAP));
    EXPECT_EQ(buffers[1].count, 0u) << "stop gives the driver's buffers back";
    EXPECT_EQ(buffers[1].memory, static_cast<uint32_t>(V4L2_MEMORY_MMAP));

    const auto queries = StreamDouble::Requests(kCamera, VIDIOC_QUERYBUF);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].index, 0u);
    EXPECT_EQ(queries[1].index, 1u);
    const auto queued = StreamDouble::Requests(kCamera, VIDIOC_QBUF);
    // At least two, not exactly two, because each buffer is queued again after its frame is
    // delivered.
    ASSERT_GE(queued.size(), 2u);
    EXPECT_EQ(queued[0].index, 0u);
    EXPECT_EQ(queued[1].index, 1u);
    EXPECT_EQ(StreamDouble::Requests(kCamera, VIDIOC_STREAMON).size(), 1u);
    EXPECT_EQ(StreamDouble::Requests(kCamera, VIDIOC_STREAMOFF).size(), 1u);
    ExpectNothingStreaming();
}

INSTANTIATE_TEST_SUITE_P(ModelsAndModes, CaptureRequestTest,
                         ::testing::Values(RateCase{0x2301, 1, 80, 64, 10}, RateCase{0x2301, 0, 80, 64, 30},
                                           RateCase{0x2300, 1, 80, 64, 10}, RateCase{0x2303, 1, 160, 122, 30},
                                           RateCase{0x2302, 0, 160, 122, 30}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             char name[32];
                             // Gives names such as "Product2301Mode1".
                             std::snprintf(name, sizeof name, "Product%04XMode%u", info.param.productId,
                                           info.param.mode);
                             return std::string(name);
                         });

// ---- a start that fails leaves nothing behind ----

struct StartFault {
    const char* keys;
    unsigned int status;
    int hostError;
};

void PrintTo(const StartFault& fault, std::ostream* out)
{
    *out << fault.keys;
}

class FailedStartTest : public CaptureTest, public ::testing::WithParamInterface<StartFault> {};

TEST_P(FailedStartTest, ReportsTheFailureAndLeavesNothingBehind)
{
    const StartFault& fault = GetParam();
    Open(std::string(fault.keys) + kFastFrames);
    // Set-up has no fault to hit; only the start fails. hostError carries the errno of the failing
    // request, and 0 for the buffer-count faults.
    EXPECT_EQ(SetUpAndStart(), fault.status);
    EXPECT_EQ(KrLib_GetHostError(handle_), static_cast<unsigned int>(fault.hostError));
    EXPECT_EQ(handle_->sessionState.load(), KrSessionState::Idle);
    ExpectNothingStreaming();

    // The handle is as good as before: with the fault gone, capture starts and frames flow.
    CameraDouble::Apply("camera=0 buffers=2 buffer_bytes=0");
    // No second set-up is done: the callback and user data kept from before the failed start still
    // receive the frames.
    ASSERT_EQ(KrLib_CaptureStart(handle_), KR_STATUS_OK);
    EXPECT_TRUE(log_->WaitFor(2));
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedStartTest,
    ::testing::Values(StartFault{"buffers=1", KR_STATUS_NO_MEMORY, 0}, StartFault{"buffers=0", KR_STATUS_NO_MEMORY, 0},
                      StartFault{"fail_ioctl=S_FMT:EINVAL", KR_STATUS_V4L2_ERROR, EINVAL},
                      StartFault{"fail_ioctl=S_PARM:EIO", KR_STATUS_V4L2_ERROR, EIO},
                      StartFault{"fail_ioctl=REQBUFS:ENOMEM", KR_STATUS_V4L2_ERROR, ENOMEM},
                      StartFault{"fail_ioctl=QUERYBUF:EIO:1", KR_STATUS_V4L2_ERROR, EIO},
                      StartFault{"fail_mmap=1:ENOMEM", KR_STATUS_V4L2_ERROR, ENOMEM},
                      StartFault{"fail_ioctl=QBUF:EIO:1", KR_STATUS_V4L2_ERROR, EIO},
                      StartFault{"fail_ioctl=STREAMON:EIO", KR_STATUS_V4L2_ERROR, EIO},
                      // A driver granting buffers one byte or a page short of the frame.
                      StartFault{"buffer_bytes=10239", KR_STATUS_V4L2_ERROR, ENOBUFS},
                      StartFault{"buffer_bytes=4096", KR_STATUS_V4L2_ERROR, ENOBUFS}),
    [](const ::testing::TestParamInfo<StartFault>& info) { return NameOf(info.param.keys); });

// Four granted buffers, although two are requested, must all be queried and mapped, and every one
// of them unmapped at stop.
TEST_F(CaptureTest, MapsEveryGrantedBufferAndStopUnmapsThemAll)
{
    Open(std::string("buffers=4") + kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    EXPECT_EQ(StreamDouble::Mappings(), 4u);
    EXPECT_TRUE(log_->WaitFor(8));
    ASSERT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
    EXPECT_EQ(StreamDouble::Requests(kCamera, VIDIOC_QUERYBUF).size(), 4u);
    ExpectNothingStreaming();
}

// A start while already streaming returns OK and changes nothing: it keeps the same thread and
// issues no second STREAMON or REQBUFS.
TEST_F(CaptureTest, SecondStartStartsNoSecondThread)
{
    Open(kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    const pthread_t thread = handle_->captureThread;
    EXPECT_EQ(KrLib_CaptureStart(handle_), KR_STATUS_OK);
    EXPECT_TRUE(pthread_equal(thread, handle_->captureThread));
    EXPECT_EQ(StreamDouble::Requests(kCamera, VIDIOC_STREAMON).size(), 1u);
    EXPECT_EQ(StreamDouble::Requests(kCamera, VIDIOC_REQBUFS).size(), 1u);
    EXPECT_TRUE(log_->WaitFor(3));
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
}

// ---- the pre-processing hook ----

struct HookLog {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> first{0};
    std::atomic<uint32_t> last{0};
};
// Kept in globals because the hook signature has no user-data pointer to carry them.
HookLog g_hookLog;
korvan_double::StreamModel g_hookModel;

void RecordingHook(_KrDev*, unsigned char* frame, unsigned int)
{
    const uint32_t number = korvan_double::FrameNumberOf(g_hookModel, frame);
    // fetch_add returns the previous count, so only the first call records `first`.
    if (g_hookLog.calls.fetch_add(1) == 0)
        g_hookLog.first.store(number);
    g_hookLog.last.store(number);
}

TEST_F(CaptureTest, HookSetOrClearedWhileFramesFlowActsFromTheNextFrame)
{
    Open(kFastFrames);
    g_hookModel = korvan_double::StreamModelForProduct(0x2301);
    g_hookLog.calls.store(0);
    std::atomic<uint32_t> installedAt{0};
    std::atomic<uint32_t> clearedAt{0};
    std::atomic<int> step{0};
    // The callback of frame k changes the hook, so frame k+1 is the first to see the change.
    log_->onFrame = [&](uint32_t number) {
        // Each step advances at most once: the hook is installed at the first frame numbered 3 or
        // more and cleared five frames after that. Both changes are made from the capture thread
        // inside the callback.
        if (step.load() == 0 && number >= 3) {
            installedAt.store(number);
            KrLib_Priv_OsDepSetPreProc(handle_, RecordingHook);
            step.store(1);
        } else if (step.load() == 1 && number >= installedAt.load() + 5) {
            clearedAt.store(number);
            KrLib_Priv_OsDepSetPreProc(handle_, nullptr);
            step.store(2);
        }
    };
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    ASSERT_TRUE(Eventually([&] { return step.load() == 2; }));
    // Five frames past the clear show that the hook stays off afterwards.
    const size_t seenAtClear = log_->Count();
    ASSERT_TRUE(log_->WaitFor(seenAtClear + 5));
    ASSERT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);

    const std::vector<uint32_t> numbers = log_->Numbers();
    // Because the hook runs before the callback for the same frame, it sees the frames after
    // installedAt up to and including clearedAt. Installed at 3 and cleared at 8, that is frames 4
    // to 8: five calls.
    uint32_t expectedCalls = 0;
    for (uint32_t number : numbers)
        expectedCalls += number > installedAt.load() && number <= clearedAt.load() ? 1 : 0;
    EXPECT_EQ(g_hookLog.calls.load(), expectedCalls);
    EXPECT_GT(g_hookLog.first.load(), installedAt.load());
    EXPECT_EQ(g_hookLog.last.load(), clearedAt.load()) << "the frame that cleared it was hooked before";

    // Set from the caller's thread while frames flow (ThreadSanitizer watches this one).
    g_hookLog.calls.store(0);
    log_->onFrame = nullptr;
    // Capture was stopped above and is started again with the callback kept, this time with the
    // hook changed from the test thread.
    ASSERT_EQ(KrLib_CaptureStart(handle_), KR_STATUS_OK);
    KrLib_Priv_OsDepSetPreProc(handle_, RecordingHook);
    EXPECT_TRUE(Eventually([&] { return g_hookLog.calls.load() >= 3; }));
    KrLib_Priv_OsDepSetPreProc(handle_, nullptr);
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
}

// ---- losing the camera ----

enum class Loss { Scripted, UnplugCall };

struct LossCase {
    const char* name;
    const char* keys;
    Loss how;
    bool deviceFileVanishes;
    int framesBefore; // exact number the callback sees, or -1 when it depends on timing
};

void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.name;
}

class LostCameraTest : public CaptureTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LostCameraTest, ThreadEndsAndDeviceCallsAnswerNotReady)
{
    const LossCase& c = GetParam();
    Open(std::string(c.keys) + kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    if (c.how == Loss::UnplugCall) {
        ASSERT_TRUE(log_->WaitFor(3));
        // An unplug while streaming, after at least three frames have arrived.
        CameraDouble::Unplug(kCamera, -1);
    }
    // Polls until the capture thread has noticed the loss.
    ASSERT_TRUE(Eventually([&] { return KrLib_GetDisconnected(handle_) != 0; }));
    if (c.framesBefore >= 0) {
        EXPECT_EQ(log_->Count(), static_cast<size_t>(c.framesBefore));
    }
    // An unplug removes the device file, while a failing dequeue or requeue leaves it in place.
    EXPECT_EQ(DeviceFileExists(), !c.deviceFileVanishes);

    EXPECT_EQ(handle_->ready.load(), 0u);
    EXPECT_EQ(handle_->sessionState.load(), KrSessionState::Lost) << "the stop or release that follows joins the thread";
    unsigned short values[1] = {};
    // After a loss, start, stop, commands and set-up are all refused with DEVICE_NOT_READY.
    EXPECT_EQ(KrLib_CaptureStart(handle_), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_CommandGet(handle_, 0x01, 0x00, values, 1), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_CaptureSetup(handle_, 0, FrameLog::Callback, log_.get()), KR_STATUS_DEVICE_NOT_READY);

    // Release joins the ended thread and frees its buffers although stop refused.
    KrLib_CaptureRelease(handle_);
    // Release cleans up where stop refused: it joins the ended thread and frees its buffers, but
    // the disconnected flag stays set.
    EXPECT_EQ(handle_->captureThreadStarted, 0u);
    EXPECT_EQ(handle_->captureBuffers, nullptr);
    EXPECT_EQ(StreamDouble::Mappings(), 0u);
    EXPECT_NE(KrLib_GetDisconnected(handle_), 0u);
}

// Both ioctl faults stop the callback after two frames. The requeue fault still delivers two
// frames before the failing queue request ends capture.
INSTANTIATE_TEST_SUITE_P(
    Losses, LostCameraTest,
    ::testing::Values(LossCase{"UnplugAfterFrame", "unplug_after_frames=3", Loss::Scripted, true, 3},
                      LossCase{"UnplugAtTime", "unplug_after_ms=150", Loss::Scripted, true, -1},
                      LossCase{"UnplugCall", "", Loss::UnplugCall, true, -1},
                      LossCase{"DequeueFails", "fail_ioctl=DQBUF:EIO:2", Loss::Scripted, false, 2},
                      LossCase{"RequeueFails", "fail_ioctl=QBUF:ENODEV:3", Loss::Scripted, false, 2}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

TEST_F(CaptureTest, ShortFilledFramesAreCountedAndNeverDelivered)
{
    Open(std::string("short_frames=2:3") + kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    EXPECT_TRUE(log_->WaitFor(6));
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
    // With two whole frames numbered n and n+1 followed by three short ones, the next frame
    // delivered is n+5, so the gap from numbers[1] to numbers[2] is at least 4.
    EXPECT_EQ(KrLib_GetFramesLostDriver(handle_), 3u);
    // The three after the first two whole frames never reached the callback.
    const std::vector<uint32_t> numbers = log_->Numbers();
    ASSERT_GE(numbers.size(), 6u);
    EXPECT_GE(numbers[2] - numbers[1], 4u);
    EXPECT_EQ(log_->BadFrames(), 0u);
}

TEST_F(CaptureTest, EmptyDequeuesAreRetried)
{
    // EAGAIN from a dequeue is retried. It neither marks the camera lost nor breaks the frame
    // order.
    Open(std::string("fail_ioctl=DQBUF:EAGAIN:1:3") + kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    EXPECT_TRUE(log_->WaitFor(6));
    EXPECT_EQ(KrLib_GetDisconnected(handle_), 0u);
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
    EXPECT_TRUE(StrictlyIncreasing(log_->Numbers()));
}

// ---- waiting: signals, a silent camera ----

std::atomic<int> g_signals{0};

void CountSignal(int)
{
    g_signals.fetch_add(1);
}

TEST_F(CaptureTest, SignalWhileWaitingDoesNotEndCapture)
{
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = CountSignal; // no SA_RESTART: the wait really is interrupted
    sigemptyset(&action.sa_mask);
    // The previous action is saved and restored at the end, so no other test gets this handler.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_signals.store(0);

    // The camera falls silent after 2 frames; meanwhile the waiting thread gets 3 signals.
    Open("pause=2:400 signal=" + std::to_string(SIGUSR1) + ":3 frame_us=20000");
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    // Six frames means capture went on past the silent spell and all three interrupted waits.
    EXPECT_TRUE(log_->WaitFor(6));
    EXPECT_EQ(KrLib_GetDisconnected(handle_), 0u);
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
    EXPECT_EQ(g_signals.load(), 3);
    EXPECT_GE(StreamDouble::Stats(kCamera).pollsInterrupted, 1u);
    sigaction(SIGUSR1, &previous, nullptr);
}

class SilentCameraTest : public CaptureTest, public ::testing::WithParamInterface<bool> {};

// Stop ends the thread within about one wait step even when the camera has sent nothing for
// seconds; turning streaming off wakes the wait with an error event, which is no loss.
TEST_P(SilentCameraTest, StopEndsTheThreadPromptlyAndMarksNothing)
{
    // With true, turning streaming off fails. Stop must still return OK, join the thread and unmap
    // every buffer.
    const bool streamOffFails = GetParam();
    Open(std::string("pause=2:10000") + (streamOffFails ? " fail_ioctl=STREAMOFF:EIO" : "") + kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    ASSERT_TRUE(log_->WaitFor(2));
    std::this_thread::sleep_for(1200ms); // several empty waits

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
    // Two seconds, against a silence of ten seconds, shows that stop does not wait for a frame to
    // arrive.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(KrLib_GetDisconnected(handle_), 0u);
    // ready stays 1, and the disconnected flag stays 0.
    EXPECT_EQ(handle_->ready.load(), 1u);
    EXPECT_EQ(handle_->captureThreadStarted, 0u);
    EXPECT_EQ(StreamDouble::Mappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(StreamOff, SilentCameraTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Fails" : "Succeeds";
                         });

// ---- set-up, start, stop and release in any order ----

class LifecycleTest : public CaptureTest, public ::testing::WithParamInterface<const char*> {};

// S set-up, G start, T stop, R capture release. Every call succeeds; after a stop the callback
// stays set until a release; the fixture's KrLib_Release ends it all and checks no mapping is left.
TEST_P(LifecycleTest, AnyOrderEndsClean)
{
    Open(kFastFrames);
    bool setUp = false;
    bool capturing = false;
    // Each character of the order is one step. The empty order only opens the camera and then
    // tears down.
    for (const char* op = GetParam(); *op; ++op) {
        SCOPED_TRACE(std::string("step ") + *op);
        switch (*op) {
        case 'S':
            ASSERT_EQ(KrLib_CaptureSetup(handle_, 0, FrameLog::Callback, log_.get()), KR_STATUS_OK);
            setUp = true;
            break;
        case 'G': {
            const size_t seen = log_->Count();
            ASSERT_EQ(KrLib_CaptureStart(handle_), KR_STATUS_OK);
            capturing = true;
            // Frames are awaited only when a callback is set. In "SGRG" the last start comes after
            // a release, so no frames are awaited.
            if (setUp) {
                EXPECT_TRUE(log_->WaitFor(seen + 2));
            }
            break;
        }
        case 'T':
            ASSERT_EQ(KrLib_CaptureStop(handle_), KR_STATUS_OK);
            capturing = false;
            ExpectNothingStreaming();
            break;
        case 'R':
            KrLib_CaptureRelease(handle_);
            setUp = capturing = false;
            ExpectNothingStreaming();
            break;
        }
        // Checked after every step: Streaming exactly while capturing, and the callback and user
        // data set exactly between a set-up and a release.
        EXPECT_EQ(handle_->sessionState.load(), capturing ? KrSessionState::Streaming : KrSessionState::Idle);
        EXPECT_EQ(handle_->captureCallback != nullptr, setUp);
        EXPECT_EQ(handle_->captureUserData != nullptr, setUp);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, LifecycleTest,
                         ::testing::Values("", "S", "SG", "SGT", "SGTT", "SGGT", "SGTGT", "SGTR", "SGR",
                                           "SGRG", "SGTSGT", "T", "R", "SRR"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return NameOf(info.param); });

TEST_F(CaptureTest, ReconnectWhileCapturingStopsCaptureFirst)
{
    Open(std::string("reconnect_delay=300") + kFastFrames);
    ASSERT_EQ(SetUpAndStart(), KR_STATUS_OK);
    ASSERT_TRUE(log_->WaitFor(3));
    // Reconnect stops capture first. It leaves the handle Idle and not ready while the 300 ms
    // reconnect delay runs, so the start that follows is refused.
    EXPECT_EQ(KrLib_Reconnect(handle_), KR_STATUS_OK);
    EXPECT_EQ(handle_->sessionState.load(), KrSessionState::Idle);
    EXPECT_EQ(handle_->ready.load(), 0u);
    EXPECT_EQ(KrLib_GetDisconnected(handle_), 0u) << "a reconnect is no loss";
    EXPECT_EQ(handle_->captureThreadStarted, 0u);
    EXPECT_EQ(StreamDouble::Mappings(), 0u);
    EXPECT_EQ(KrLib_CaptureStart(handle_), KR_STATUS_DEVICE_NOT_READY);
}

// ---- arguments and states ----

TEST(CaptureArguments, NullHandleNullCallbackAndUnreadyHandle)
{
    // Null handles are refused before anything else. Releasing a null handle must simply return.
    EXPECT_EQ(KrLib_CaptureSetup(nullptr, 0, FrameLog::Callback, nullptr), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_CaptureStart(nullptr), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_CaptureStop(nullptr), KR_STATUS_NULL_POINTER);
    KrLib_CaptureRelease(nullptr);

    _KrDev* handle = nullptr;
    ASSERT_EQ(KrLib_CreateWithoutConnect(&handle), KR_STATUS_OK);
    EXPECT_EQ(KrLib_CaptureSetup(handle, 0, FrameLog::Callback, nullptr), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_CaptureStart(handle), KR_STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(KrLib_CaptureStop(handle), KR_STATUS_DEVICE_NOT_READY);
    // ready is forced to 1 so the call gets past the ready check to the null-callback check. A
    // refused set-up leaves the rate at 0.
    handle->ready.store(1);
    EXPECT_EQ(KrLib_CaptureSetup(handle, 0, nullptr, nullptr), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetFrameRateNumerator(handle), 0u) << "a refused set-up changes nothing";
    KrLib_Release(handle);
}

} // namespace
