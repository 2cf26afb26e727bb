// A double camera streams the scene simulator's frames of its product, byte for byte, unless it is
// told to show the fixed pattern.
#include "double/double_fixture.h"
#include "double/frame_pattern.h"
#include "scene_simulator.h"

#include <gtest/gtest.h>
#include <korvan.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using korvan::sim::SceneSimulator;
using korvan::sim::SimFrame;
using korvan::sim::SimOptions;

// Frames the capture thread delivered, by the number the double stamped on them.
class FrameCollector {
public:
    // The model is looked up by product so FrameNumberOf finds the number in frames of that size.
    explicit FrameCollector(uint16_t productId) : model_(korvan_double::StreamModelForProduct(productId)) {}

    // Runs on the library's capture thread; self is the collector passed to KrLib_CaptureSetup.
    static void Callback(_KrDev*, unsigned char* frame, unsigned int length, void* self)
    {
        static_cast<FrameCollector*>(self)->Add(frame, length);
    }

    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex_);
        // True once `count` distinct frame numbers are held; false if 30 seconds pass first.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return frames_.size() >= count; });
    }

    std::map<uint32_t, std::vector<unsigned char>> Frames()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    void Add(const unsigned char* frame, unsigned int length)
    {
        std::lock_guard lock(mutex_);
        // Keyed by frame number, so a repeated number replaces the earlier copy and the map counts
        // distinct frames.
        frames_[korvan_double::FrameNumberOf(model_, frame)].assign(frame, frame + length);
        changed_.notify_all();
    }

    const korvan_double::StreamModel model_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint32_t, std::vector<unsigned char>> frames_;
};

class SceneStream : public korvan::testing::DoubleTest, public testing::WithParamInterface<uint16_t> {
protected:
    // Streams until `count` frames arrived and returns them.
    std::map<uint32_t, std::vector<unsigned char>> Capture(const std::string& keys, uint16_t productId, size_t count)
    {
        char product[8];
        // "0x%04X" gives six characters such as "0x2301", which with the terminator fit in eight
        // bytes.
        std::snprintf(product, sizeof product, "0x%04X", productId);
        // Camera 0 sends a frame every 20 ms for the chosen product, plus the test's extra keys.
        korvan::testing::CameraDouble::Configure(std::string("camera=0 frame_us=20000 product=") + product + " " + keys);
        _KrDev* handle = Open("/dev/video0");
        FrameCollector collector(productId);
        EXPECT_EQ(KrLib_CaptureSetup(handle, 0, FrameCollector::Callback, &collector), KR_STATUS_OK);
        EXPECT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
        // EXPECT rather than ASSERT, so the capture is still stopped and the handle used when the
        // wait times out.
        EXPECT_TRUE(collector.WaitFor(count));
        EXPECT_EQ(KrLib_CaptureStop(handle), KR_STATUS_OK);
        return collector.Frames();
    }
};

TEST_P(SceneStream, FramesAreTheSimulatorsOwnForTheSeed)
{
    const uint16_t productId = GetParam();
    const auto frames = Capture("scene_seed=9", productId, 3);
    ASSERT_GE(frames.size(), 3u);

    SimOptions options;
    options.productId = productId;
    options.seed = 9;
    SceneSimulator simulator(options);
    const korvan_double::StreamModel model = korvan_double::StreamModelForProduct(productId);
    const size_t numberAt = static_cast<size_t>(model.width) * 2 * model.height + korvan_double::kFrameNumberOffset;
    uint32_t made = 0;
    SimFrame expected;
    for (const auto& [number, frame] : frames) {
        // Numbers count from 0, so the simulator is advanced until it has made number + 1 frames:
        // received numbers 0, 1 and 3 are compared with the 1st, 2nd and 4th simulated frames.
        while (made <= number) {
            ASSERT_TRUE(simulator.Next(expected));
            ++made;
        }
        ASSERT_EQ(frame.size(), expected.raw.size());
        // Everything but the frame number the double adds in a word no reader uses.
        std::vector<unsigned char> stamped = expected.raw;
        // The four frame-number bytes are copied from the received frame, so only they are left
        // out of the comparison.
        std::memcpy(stamped.data() + numberAt, frame.data() + numberAt, 4);
        EXPECT_TRUE(frame == stamped) << "frame " << number;
    }
}

// One run per listed product, each named from its id, e.g. "Product2301".
INSTANTIATE_TEST_SUITE_P(EveryModel, SceneStream, testing::Values(0x2300, 0x2301, 0x2302, 0x2303, 0x2320),
                         [](const testing::TestParamInfo<uint16_t>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Product%04X", info.param);
                             return std::string(name);
                         });

TEST_F(SceneStream, PatternKeyShowsTheFixedPattern)
{
    const auto frames = Capture("frames=pattern", 0x2301, 1);
    ASSERT_FALSE(frames.empty());
    const std::vector<unsigned char>& frame = frames.begin()->second;
    const korvan_double::StreamModel model = korvan_double::StreamModelForProduct(0x2301);
    // Every 17th line and every 13th column are sampled instead of every word.
    for (uint32_t y = 0; y < model.height; y += 17)
        for (uint32_t x = 0; x < model.width; x += 13) {
            // Image words start at the frame's first byte, two bytes each, line after line, so (x,
            // y) lies (y x width + x) x 2 bytes in.
            const unsigned char* word = frame.data() + (static_cast<size_t>(y) * model.width + x) * 2;
            EXPECT_EQ((word[0] << 8) | word[1], korvan_double::PatternWord(x, y)) << x << "," << y;
        }
}

} // namespace
