// Reflection correction through KrLib_Decode: learnt from decoded frames, applied to the next ones.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using korvan::test::FrameBuilder;
using korvan::test::FrameFor;
using korvan::test::HandlePtr;
using korvan::test::LittleEndianWords;
using korvan::test::MakeReadyHandle;

// A type B camera without window correction: its table words are the raw words, so the scene is
// written straight into the frame.
constexpr uint16_t kTypeBProduct = 0x2304;
constexpr uint16_t kScene = 30000; // 300.00 K at resolution 100
constexpr unsigned kWarm = 1234, kCold = 17000;

class ReflectCorrectionDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = MakeReadyHandle(kTypeBProduct);
        ASSERT_TRUE(handle_);
        KrLib_SetNoiseFilter(handle(), 0); // it would smooth the single warm and cold pixels away
        frame_ = std::make_unique<FrameBuilder>(FrameFor(handle()));
        table_.resize(handle()->imageBytes);
    }

    _KrDev* handle() { return handle_.get(); }

    // Decodes one frame of the scene with the given pixels changed, returns the temperature table.
    std::vector<uint16_t> Decode(uint16_t warm = kScene, uint16_t cold = kScene)
    {
        frame_->FillImage(kScene).SetPixelIndex(kWarm, warm).SetPixelIndex(kCold, cold);
        EXPECT_EQ(KrLib_Decode(handle(), frame_->data(), table_.data(), table_.size(), 0, 1), KR_STATUS_OK);
        EXPECT_EQ(KrLib_FinishDecode(handle()), KR_STATUS_OK);
        return LittleEndianWords(table_.data(), handle()->pixelCount);
    }

    std::vector<unsigned char> Learn(uint16_t warm, uint16_t cold, int frames)
    {
        EXPECT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
        for (int i = 0; i < frames; ++i)
            Decode(warm, cold);
        unsigned short* data = nullptr;
        unsigned size = 0;
        EXPECT_EQ(KrLib_ReflectCorrGenStop(handle(), &data, &size), KR_STATUS_OK);
        if (!data)
            return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        std::vector<unsigned char> block(bytes, bytes + size);
        KrLib_ReflectCorrDataRelease(data);
        return block;
    }

    static int16_t Word(const std::vector<unsigned char>& block, unsigned pixel)
    {
        return static_cast<int16_t>(block[8 + 2 * pixel] | (block[9 + 2 * pixel] << 8));
    }

    HandlePtr handle_;
    std::unique_ptr<FrameBuilder> frame_;
    std::vector<unsigned char> table_;
};

TEST_F(ReflectCorrectionDecode, UniformSceneLearnsNothingAndChangesNothing)
{
    const auto block = Learn(kScene, kScene, 3);
    ASSERT_EQ(block.size(), 160u * 120 * 2 + 8);
    for (unsigned i = 0; i < 160 * 120; ++i)
        ASSERT_EQ(Word(block, i), 0) << "pixel " << i;
    ASSERT_EQ(KrLib_SetReflectCorrData(handle(), block.data(), block.size()), 0u);
    EXPECT_EQ(Decode(kScene + 7)[kWarm], kScene + 7);
}

// One pixel 0.05 K warmer and one 0.05 K colder than the mean: corrections -5 and +4, after which the
// warm pixel reads as the scene and the cold one 0.01 K below it.
TEST_F(ReflectCorrectionDecode, LearntCorrectionPullsPixelsToTheMeanOnLaterDecodes)
{
    const auto block = Learn(kScene + 5, kScene - 5, 4);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(Word(block, kWarm), -5);
    EXPECT_EQ(Word(block, kCold), 4);
    EXPECT_EQ(handle()->reflectCorrGenerating, 0u);

    // Learning alone does not correct; loading does, on every following decode.
    EXPECT_EQ(Decode(kScene + 5, kScene - 5)[kWarm], kScene + 5);
    ASSERT_EQ(KrLib_SetReflectCorrData(handle(), block.data(), block.size()), 0u);
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<uint16_t> table = Decode(kScene + 5, kScene - 5);
        EXPECT_EQ(table[kWarm], kScene);
        EXPECT_EQ(table[kCold], kScene - 1);
        EXPECT_EQ(table[0], kScene);
    }
}

// A second KrLib_Decode of the same frame must not add it to the sums again.
TEST_F(ReflectCorrectionDecode, EachDecodedFrameCountsOnce)
{
    ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
    frame_->FillImage(kScene);
    for (int call = 0; call < 2; ++call)
        ASSERT_EQ(KrLib_Decode(handle(), frame_->data(), table_.data(), table_.size(), 0, 1), KR_STATUS_OK);
    KrLib_FinishDecode(handle());
    Decode();
    EXPECT_EQ(handle()->reflectFrames, 2u);
}

// Generation started and stopped on one thread while another decodes: the sums are decode state
// under decodeLock, so the two never race (the ThreadSanitizer build is the judge).
TEST_F(ReflectCorrectionDecode, GenerationTogglesSafelyWhileAnotherThreadDecodes)
{
    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        FrameBuilder frame = FrameFor(handle());
        frame.FillImage(kScene);
        std::vector<unsigned char> out(handle()->imageBytes);
        while (!stop.load()) {
            KrLib_Decode(handle(), frame.data(), out.data(), out.size(), 0, 1);
            KrLib_FinishDecode(handle());
        }
    });
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(KrLib_ReflectCorrGenStart(handle()), 0u);
        unsigned short* data = nullptr;
        unsigned size = 0;
        const unsigned status = KrLib_ReflectCorrGenStop(handle(), &data, &size);
        EXPECT_TRUE(status == 0 || status == 22) << status;
        KrLib_ReflectCorrDataRelease(data);
    }
    stop.store(true);
    decoder.join();
}

} // namespace
