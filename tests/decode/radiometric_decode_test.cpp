// The radiometric parameters through KrLib_Decode: identity by default, the step on every table,
// the clamp count, the setters' ranges, and changes made while another thread decodes.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using korvan::test::FrameBuilder;
using korvan::test::FrameFor;
using korvan::test::HandlePtr;
using korvan::test::LittleEndianWords;
using korvan::test::MakeReadyHandle;

// A type B camera: its table words are the raw words, at resolution 100.
constexpr uint16_t kTypeBProduct = 0x2304;

class RadiometricDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = MakeReadyHandle(kTypeBProduct);
        ASSERT_TRUE(handle_);
        KrLib_SetNoiseFilter(h(), 0);
        frame_ = std::make_unique<FrameBuilder>(FrameFor(h()));
        // A gradient from 250 K to 441 K, and a few pixels far colder than anything real.
        for (unsigned i = 0; i < frame_->pixelCount(); ++i)
            frame_->SetPixelIndex(i, static_cast<uint16_t>(25000 + i));
        for (unsigned i = 0; i < 5; ++i)
            frame_->SetPixelIndex(100 + i, static_cast<uint16_t>(500 * i));
    }

    _KrDev* h() { return handle_.get(); }

    std::vector<uint16_t> Decode()
    {
        std::vector<unsigned char> out(h()->imageBytes);
        EXPECT_EQ(KrLib_Decode(h(), frame_->data(), out.data(), static_cast<unsigned>(out.size()), 0, 1), KR_STATUS_OK);
        EXPECT_EQ(KrLib_FinishDecode(h()), KR_STATUS_OK);
        return LittleEndianWords(out.data(), h()->pixelCount);
    }

    HandlePtr handle_;
    std::unique_ptr<FrameBuilder> frame_;
};

TEST_F(RadiometricDecode, DefaultsAndUnitEmissivityLeaveTheTableAsTheSensorReportsIt)
{
    const auto sensor = Decode();
    EXPECT_EQ(sensor[200], 25200);
    // Reflected temperature, atmosphere temperature and band alone change nothing while e = t = 1.
    ASSERT_EQ(KrLib_SetReflectedTemp(h(), 350), KR_STATUS_OK);
    ASSERT_EQ(KrLib_SetTransmission(h(), 1.0, 250), KR_STATUS_OK);
    ASSERT_EQ(KrLib_SetSpectralBand(h(), 7.5, 13), KR_STATUS_OK);
    EXPECT_EQ(Decode(), sensor);
    // Back to identity after a real change.
    ASSERT_EQ(KrLib_SetEmissivity(h(), 0.5), KR_STATUS_OK);
    EXPECT_NE(Decode(), sensor);
    ASSERT_EQ(KrLib_SetEmissivity(h(), 1.0), KR_STATUS_OK);
    EXPECT_EQ(Decode(), sensor);
    EXPECT_EQ(KrLib_GetRadiometricClampCount(h()), 0u);
}

TEST_F(RadiometricDecode, EmissivityMovesTemperaturesAwayFromTheReflectedOneAndCountsClamps)
{
    const auto sensor = Decode();
    ASSERT_EQ(KrLib_SetEmissivity(h(), 0.8), KR_STATUS_OK);
    ASSERT_EQ(KrLib_SetReflectedTemp(h(), 293.15), KR_STATUS_OK);
    const auto object = Decode();
    const unsigned reflected = 29315 - 25000; // the pixel at exactly 293.15 K
    EXPECT_EQ(object[reflected], sensor[reflected]);
    EXPECT_GT(object[reflected + 5000], sensor[reflected + 5000]);
    EXPECT_LT(object[reflected - 3000], sensor[reflected - 3000]);
    // 0, 5, 10, 15 and 20 K apparent leave no signal for a surface reflecting 20% of 293 K.
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(object[100 + i], 0) << i;
    EXPECT_EQ(KrLib_GetRadiometricClampCount(h()), 5u);
    // Measurements see the corrected table.
    std::vector<unsigned char> out(h()->imageBytes);
    ASSERT_EQ(KrLib_Decode(h(), frame_->data(), out.data(), static_cast<unsigned>(out.size()), 0, 1), KR_STATUS_OK);
    KrRegion point{};
    point.count = 1;
    point.x[0] = static_cast<int>((reflected + 5000) % 160);
    point.y[0] = static_cast<int>((reflected + 5000) / 160);
    KrRegionStats stats{};
    ASSERT_EQ(KrLib_MeasureRegion(h(), &point, nullptr, 0, nullptr, &stats), KR_STATUS_OK);
    EXPECT_EQ(stats.maxWord, object[reflected + 5000]);
    ASSERT_EQ(KrLib_FinishDecode(h()), KR_STATUS_OK);
}

TEST_F(RadiometricDecode, SettersRefuseOutOfRangeValuesAndChangeNothing)
{
    const double nan = std::nan("");
    EXPECT_EQ(KrLib_SetEmissivity(h(), 0.009), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetEmissivity(h(), 1.001), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetEmissivity(h(), nan), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetReflectedTemp(h(), 0), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetReflectedTemp(h(), INFINITY), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetTransmission(h(), 0.5, -1), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetTransmission(h(), 0, 300), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetSpectralBand(h(), 14, 8), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetSpectralBand(h(), 0, 14), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetCalibration(h(), 0, 0), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetCalibration(h(), 1, nan), KR_STATUS_INVALID_VALUE);

    double a = 0, b = 0;
    EXPECT_EQ(KrLib_GetEmissivity(h()), 1.0);
    EXPECT_EQ(KrLib_GetReflectedTemp(h()), 293.15);
    ASSERT_EQ(KrLib_GetTransmission(h(), &a, &b), KR_STATUS_OK);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 293.15);
    ASSERT_EQ(KrLib_GetSpectralBand(h(), &a, &b), 0u);
    EXPECT_EQ(a, 8.0);
    EXPECT_EQ(b, 14.0);
    ASSERT_EQ(KrLib_GetCalibration(h(), &a, &b), KR_STATUS_OK);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 0.0);

    // Valid values are what the getters give back.
    ASSERT_EQ(KrLib_SetTransmission(h(), 0.01, 310), KR_STATUS_OK);
    ASSERT_EQ(KrLib_GetTransmission(h(), &a, &b), KR_STATUS_OK);
    EXPECT_EQ(a, 0.01);
    EXPECT_EQ(b, 310.0);

    EXPECT_EQ(KrLib_SetEmissivity(nullptr, 0.5), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetTransmission(nullptr, &a, &b), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_GetCalibration(h(), &a, nullptr), KR_STATUS_NULL_POINTER);
}

// Each decoded table is wholly before or wholly after a change made on another thread.
TEST_F(RadiometricDecode, ChangesWhileDecodingApplyToWholeFrames)
{
    frame_->FillImage(31000);
    const uint16_t sensor = Decode()[0];
    ASSERT_EQ(KrLib_SetEmissivity(h(), 0.6), KR_STATUS_OK);
    const uint16_t corrected = Decode()[0];
    ASSERT_NE(sensor, corrected);

    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (unsigned n = 0; !done; ++n)
            KrLib_SetEmissivity(h(), n % 2 ? 0.6 : 1.0);
    });
    for (int n = 0; n < 200; ++n) {
        const auto table = Decode();
        ASSERT_TRUE(table[0] == sensor || table[0] == corrected) << table[0];
        ASSERT_EQ(std::count(table.begin(), table.end(), table[0]), static_cast<long>(table.size()));
    }
    done = true;
    setter.join();
}

} // namespace
