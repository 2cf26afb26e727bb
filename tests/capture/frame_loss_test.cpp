// Lost frames counted by cause while a double camera streams: failed buffers, frames the camera
// skipped or stalled over, frames dropped behind a slow callback; and the counts' reset at start.
#include "double/double_fixture.h"
#include "double/frame_pattern.h"
#include "double/stream_control.h"

#include <gtest/gtest.h>
#include <korvan.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts delivered frames and keeps their frame numbers. One frame's callback can be made slow: it
// keeps its buffer until the double has dropped frames for want of one, however slowly the double
// makes frames on a loaded machine.
class Delivery {
public:
    static void Callback(_KrDev*, unsigned char* frame, unsigned int, void* userData)
    {
        auto* self = static_cast<Delivery*>(userData);
        const uint32_t number =
            korvan_double::FrameNumberOf(korvan_double::StreamModelForProduct(0x2301), frame);
        std::unique_lock lock(self->mutex_);
        self->numbers_.push_back(number);
        const bool slow = self->numbers_.size() == self->slowFrame_;
        lock.unlock();
        self->changed_.notify_all();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (slow && korvan::testing::StreamDouble::Stats(0).framesDropped < kSlowDrops &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
    }

    static constexpr uint32_t kSlowDrops = 3;

    void SlowAt(size_t frame) { slowFrame_ = frame; }

    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return numbers_.size() >= count; });
    }

    std::vector<uint32_t> Numbers()
    {
        std::lock_guard lock(mutex_);
        return numbers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> numbers_;
    size_t slowFrame_ = 0;
};

struct LossCase {
    const char* name;
    const char* faults;
    int slowFrame; // the callback of this frame (1-based) waits for the double to drop frames; 0 none
    unsigned driver;
    unsigned cameraMin, cameraMax;
    unsigned callbackMin, callbackMax;
};

std::ostream& operator<<(std::ostream& out, const LossCase& c)
{
    return out << c.name;
}

constexpr unsigned kAny = 1000000;

// Scene frames carry the simulated camera's clock, one frame interval per frame whatever the pace of
// the double, so camera counts are exact; a stall's count depends on how many ticks fit in it.
const LossCase kLossCases[] = {
    {"Clean", "", 0, 0, 0, 0, 0, kAny},
    {"CameraSkipsThree", "skip_frames=6:3", 0, 0, 3, 3, 0, kAny},
    {"CameraStalls", "stall=6:200", 0, 0, 9, 11, 0, kAny},
    {"DriverFailsTwo", "error_frames=5:2", 0, 2, 0, 0, 0, kAny},
    {"SlowCallback", "", 8, 0, 0, 0, Delivery::kSlowDrops, kAny},
};

class FrameLossTest : public korvan::testing::DoubleTest, public testing::WithParamInterface<LossCase> {};

TEST_P(FrameLossTest, CountsEachLostFrameUnderItsCause)
{
    const LossCase& c = GetParam();
    korvan::testing::CameraDouble::Configure(std::string("camera=0 frame_us=20000 ") + c.faults);
    _KrDev* handle = Open("/dev/video0");
    ASSERT_NE(handle, nullptr);
    Delivery delivery;
    if (c.slowFrame)
        delivery.SlowAt(static_cast<size_t>(c.slowFrame));
    ASSERT_EQ(KrLib_CaptureSetup(handle, 0, Delivery::Callback, &delivery), KR_STATUS_OK);
    ASSERT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
    ASSERT_TRUE(delivery.WaitFor(25));
    ASSERT_EQ(KrLib_CaptureStop(handle), KR_STATUS_OK);
    // Only frames the driver really dropped count against the callback.
    EXPECT_LE(KrLib_GetFramesLostCallback(handle), korvan::testing::StreamDouble::Stats(0).framesDropped);

    EXPECT_EQ(KrLib_GetFramesLostDriver(handle), c.driver);
    EXPECT_GE(KrLib_GetFramesLostCamera(handle), c.cameraMin);
    EXPECT_LE(KrLib_GetFramesLostCamera(handle), c.cameraMax);
    EXPECT_GE(KrLib_GetFramesLostCallback(handle), c.callbackMin);
    EXPECT_LE(KrLib_GetFramesLostCallback(handle), c.callbackMax);

    // Every frame number the camera made is either delivered or counted, none twice.
    const std::vector<uint32_t> numbers = delivery.Numbers();
    const uint32_t lost = KrLib_GetFramesLostDriver(handle) + KrLib_GetFramesLostCamera(handle) +
                          KrLib_GetFramesLostCallback(handle);
    EXPECT_EQ(numbers.back() - numbers.front() + 1, numbers.size() + lost);
}

INSTANTIATE_TEST_SUITE_P(Faults, FrameLossTest, testing::ValuesIn(kLossCases),
                         [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

class FrameLossResetTest : public korvan::testing::DoubleTest {};

TEST_F(FrameLossResetTest, CountsStartAgainAtEveryCaptureStart)
{
    korvan::testing::CameraDouble::Configure("camera=0 frame_us=20000 skip_frames=3:4");
    _KrDev* handle = Open("/dev/video0");
    ASSERT_NE(handle, nullptr);
    Delivery first;
    ASSERT_EQ(KrLib_CaptureSetup(handle, 0, Delivery::Callback, &first), KR_STATUS_OK);
    ASSERT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
    ASSERT_TRUE(first.WaitFor(8));
    ASSERT_EQ(KrLib_CaptureStop(handle), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFramesLostCamera(handle), 4u); // still readable after the stop

    Delivery second;
    ASSERT_EQ(KrLib_CaptureSetup(handle, 0, Delivery::Callback, &second), KR_STATUS_OK);
    ASSERT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetFramesLostCamera(handle), 0u);
    ASSERT_TRUE(second.WaitFor(3));
    ASSERT_EQ(KrLib_CaptureStop(handle), KR_STATUS_OK);
}

TEST(FrameLossArguments, NullHandleReadsZero)
{
    EXPECT_EQ(KrLib_GetFramesLostDriver(nullptr), 0u);
    EXPECT_EQ(KrLib_GetFramesLostCamera(nullptr), 0u);
    EXPECT_EQ(KrLib_GetFramesLostCallback(nullptr), 0u);
}

} // namespace
