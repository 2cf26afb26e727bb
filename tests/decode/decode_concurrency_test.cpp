// Decode settings changed on one thread while another decodes: each decode runs whole with the
// settings it started with, and nothing races (ThreadSanitizer and AddressSanitizer are the judges).
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using korvan::test::FrameFor;
using korvan::test::MakeReadyHandle;

constexpr int kDecodes = 2000;
constexpr unsigned kImageMode = 11; // a histogram-gain image: the gain, ranges and mask are read

// A reflection-correction block for the handle's model: magic, reserved, product ID, one word a pixel.
std::vector<unsigned char> ReflectionBlock(const _KrDev* handle)
{
    std::vector<unsigned char> block(KrLib_Priv_GetReflectCorrFmtSize(const_cast<_KrDev*>(handle)), 0x01);
    const unsigned char head[8] = {'K', 'R', 'R', 'C', 0, 0, static_cast<unsigned char>(handle->deviceInfo.productId),
                                   static_cast<unsigned char>(handle->deviceInfo.productId >> 8)};
    std::copy(std::begin(head), std::end(head), block.begin());
    return block;
}

struct SettingCase {
    const char* name;
    uint16_t productId;
    // Called over and over on the setting thread with a rising count.
    std::function<void(_KrDev*, unsigned)> change;
    // The raw-count output of a type A model, whose test frame carries no calibration to convert.
    unsigned mode = kImageMode;
};

std::ostream& operator<<(std::ostream& out, const SettingCase& c)
{
    return out << c.name;
}

const SettingCase kSettingCases[] = {
    {"NoiseFilter", 0x2301, [](_KrDev* h, unsigned n) { KrLib_SetNoiseFilter(h, n % 2); }},
    {"NoiseFilterThreshold", 0x2301,
     [](_KrDev* h, unsigned n) { KrLib_SetNoiseFilterThreshold(h, static_cast<unsigned short>(n % 120)); }},
    {"Undistortion", 0x2301, [](_KrDev* h, unsigned n) { KrLib_SetUndistortion(h, n % 2); }},
    {"UndistortionAndNoiseFilter", 0x2303,
     [](_KrDev* h, unsigned n) {
         KrLib_SetUndistortion(h, n % 2);
         KrLib_SetNoiseFilter(h, (n / 2) % 2);
     }},
    {"UpsideDown", 0x2301, [](_KrDev* h, unsigned n) { KrLib_SetUpsideDown(h, n % 2); }},
    {"UpsideDownTypeA", 0x2300, [](_KrDev* h, unsigned n) { KrLib_SetUpsideDown(h, n % 2); }, 0},
    {"CircumferenceCorrection", 0x2300, [](_KrDev* h, unsigned n) { KrLib_SetCircumferenceCorrection(h, n % 2); },
     0},
    {"WindowCorrection", 0x2301, [](_KrDev* h, unsigned n) { KrLib_SetWindowCorrection(h, n % 2, 0); }},
    {"SubtractionTable", 0x2301,
     [](_KrDev* h, unsigned n) {
         static const std::vector<unsigned char> reference(h->imageBytes, 0x70);
         KrLib_SetSubtractionTemp(h, n % 2);
         KrLib_SetSubtractionTempTable(h, reference.data(), h->imageBytes);
     }},
    {"ReflectionData", 0x2301,
     [](_KrDev* h, unsigned n) {
         static const std::vector<unsigned char> block = ReflectionBlock(h);
         KrLib_SetReflectCorrData(h, n % 2 ? block.data() : nullptr, static_cast<unsigned>(block.size()));
     }},
    {"GainMethodAndRanges", 0x2301,
     [](_KrDev* h, unsigned n) {
         KrLib_SetTimeBasedAGC(h, n % 2);
         KrLib_SetDecodeRange(h, 29000, 31000 + static_cast<int>(n % 100));
         KrLib_SetAGCRange(h, static_cast<int>(n % 50), 70315 - static_cast<int>(n % 70));
     }},
    {"RoiMask", 0x2301,
     [](_KrDev* h, unsigned n) {
         std::vector<unsigned> mask(h->pixelCount, 1);
         mask[n % h->pixelCount] = n % 3;
         KrLib_SetAGCROIMask(h, mask.data());
     }},
    {"ColorizeByRaw", 0x2301, [](_KrDev* h, unsigned n) { KrLib_SetColorizeByRaw(h, n % 2); }},
};

class DecodeWhileSettingChanges : public ::testing::TestWithParam<SettingCase> {};

TEST_P(DecodeWhileSettingChanges, EveryDecodeSucceedsAndTheHandleStaysUsable)
{
    const SettingCase& c = GetParam();
    auto handle = MakeReadyHandle(c.productId);
    ASSERT_TRUE(handle);
    _KrDev* h = handle.get();
    h->tempResolution = 100; // what a revision 9 camera reports at opening
    auto frame = FrameFor(h).FillImage(30000);
    std::vector<unsigned char> image(h->imageBytes);
    const auto size = static_cast<unsigned>(image.size());
    std::atomic<bool> done{false};

    std::thread decoder([&] {
        for (int n = 0; n < kDecodes; ++n) {
            const unsigned status = KrLib_Decode(h, frame.data(), image.data(), size, 0, c.mode);
            KrLib_FinishDecode(h);
            if (status != KR_STATUS_OK) {
                ADD_FAILURE() << "decode " << n << " answered " << status;
                break;
            }
        }
        done = true;
    });
    std::vector<unsigned char> table(h->imageBytes);
    for (unsigned n = 0; !done; ++n) {
        c.change(h, n);
        KrLib_GetTempTable(h, table.data(), h->imageBytes);
    }
    decoder.join();

    // Settled on the last setting, the handle decodes as usual.
    EXPECT_EQ(KrLib_Decode(h, frame.data(), image.data(), size, 0, c.mode), KR_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Settings, DecodeWhileSettingChanges, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

// A setting switched on between a decode's start and its steps takes effect at the next frame: the
// frame being decoded keeps the settings it started with.
TEST(DecodeSnapshot, ASettingChangedAfterTheStartAppliesFromTheNextFrame)
{
    auto handle = MakeReadyHandle(0x2301);
    _KrDev* h = handle.get();
    KrLib_SetNoiseFilter(h, 0);
    KrLib_SetUndistortion(h, 0);
    auto frame = FrameFor(h).FillImage(30000);
    frame.SetPixel(5, 5, 31000);
    std::vector<unsigned char> first(h->imageBytes);
    ASSERT_EQ(KrLib_Decode(h, frame.data(), first.data(), h->imageBytes, 0, 0), KR_STATUS_OK);
    KrLib_SetUpsideDown(h, 1); // while the frame is decoded (before its finish)
    std::vector<unsigned char> again(h->imageBytes);
    ASSERT_EQ(KrLib_Decode(h, frame.data(), again.data(), h->imageBytes, 0, 0), KR_STATUS_OK);
    EXPECT_EQ(again, first) << "the frame in progress keeps its orientation";
    ASSERT_EQ(KrLib_FinishDecode(h), KR_STATUS_OK);
    ASSERT_EQ(KrLib_Decode(h, frame.data(), again.data(), h->imageBytes, 0, 0), KR_STATUS_OK);
    EXPECT_NE(again, first) << "the next frame is turned";
}

} // namespace

// Decoders of one source, one a thread, decode at once while the source decodes and its settings
// change: each decoder's frames come out whole and alike, from settings of its own.
TEST(DecoderPerThread, DecodersOfOneSourceDecodeAtOnceWhileTheSourceChanges)
{
    constexpr int kThreads = 3;
    auto handle = MakeReadyHandle(0x2303); // undistortion and noise filter on
    ASSERT_TRUE(handle);
    _KrDev* source = handle.get();
    auto frame = FrameFor(source);
    for (unsigned i = 0; i < frame.pixelCount(); ++i)
        frame.SetPixelIndex(i, static_cast<uint16_t>(29000 + (i * 7) % 2000));
    const auto size = static_cast<unsigned>(source->imageBytes);
    std::vector<unsigned char> expected(size);
    ASSERT_EQ(KrLib_Decode(source, frame.data(), expected.data(), size, 0, kImageMode), KR_STATUS_OK);
    ASSERT_EQ(KrLib_FinishDecode(source), KR_STATUS_OK);

    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            _KrDev* decoder = nullptr;
            if (KrLib_DecoderCreate(source, &decoder) == KR_STATUS_OK) {
                KrLib_SetUpsideDown(decoder, 0); // whatever the source had at the copy
                std::vector<unsigned char> image(size);
                for (int n = 0; n < kDecodes / kThreads; ++n) {
                    const unsigned status = KrLib_Decode(decoder, frame.data(), image.data(), size, 0, kImageMode);
                    KrLib_FinishDecode(decoder);
                    if (status != KR_STATUS_OK || image != expected) {
                        ADD_FAILURE() << "decode " << n << " answered " << status;
                        break;
                    }
                }
                KrLib_Release(decoder);
            } else {
                ADD_FAILURE() << "no decoder";
            }
            --running;
        });
    }
    std::vector<unsigned char> image(size);
    for (unsigned n = 0; running > 0; ++n) {
        KrLib_SetUpsideDown(source, n % 2);
        EXPECT_EQ(KrLib_Decode(source, frame.data(), image.data(), size, 0, kImageMode), KR_STATUS_OK);
        KrLib_FinishDecode(source);
    }
    for (std::thread& thread : threads)
        thread.join();
}
