// The model table: every kind of row, by vendor and product ID (and refTempEnabled for 0x2320).
#include "core/internal.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

namespace {

using korvan::test::HandleOptions;
using korvan::test::MakeReadyHandle;

// Table-driven check of the model setup. Each Row names a vendor ID, a product ID and
// refTempEnabled, and lists the geometry, temperature converter and defaults that a handle from
// MakeReadyHandle must carry. Derived sizes are checked by formula rather than listed, and the
// ModelTableSizes test then pins the raw byte counts of both sensor widths. ModelTableReference
// checks that the type D row also gets its reference points and ten-sample averages.
struct Row {
    const char* name;
    uint16_t vendorId;
    uint16_t productId;
    bool refTempEnabled;
    uint32_t width;
    uint32_t extraLines;
    KrConverterKind converter;
    uint8_t revision;
    int32_t resolution;
    uint32_t circumference; // available and on
    uint32_t undistortion;
    double strength;
    uint16_t refTempRegion;
};

// gtest finds this overload by argument lookup and prints the row's name instead of its raw bytes
// in failure messages.
void PrintTo(const Row& c, std::ostream* out)
{
    *out << c.name;
}

constexpr uint16_t kVendor = KORVAN_VENDOR_ID;
using K = KrConverterKind;

// The same values for 0x2300, 0x2306, 0x2310, 0x231F, 0x2321 and 0x23FF show the type A fallback
// for the family. 0x2320 drops to type B when refTempEnabled is off, and IDs outside the family
// still get the 80-wide geometry but no converter.
const Row kRows[] = {
    {"B_small", kVendor, 0x2301, true, 80, 4, K::TypeB, 14, 0, 0, 0, 0.6, 0},
    {"A_large", kVendor, 0x2302, true, 160, 2, K::TypeA, 10, 100, 0, 0, 0.7, 0},
    {"B_large_undistorted", kVendor, 0x2303, true, 160, 2, K::TypeB, 14, 0, 0, 1, 0.7, 0},
    {"B_large_2304", kVendor, 0x2304, true, 160, 2, K::TypeB, 14, 0, 0, 0, 0.7, 0},
    {"B_large_2305", kVendor, 0x2305, true, 160, 2, K::TypeB, 14, 0, 0, 0, 0.7, 0},
    {"D_reference_on", kVendor, 0x2320, true, 80, 4, K::TypeD, 14, 0, 0, 0, 0.6, 20},
    {"B_reference_off", kVendor, 0x2320, false, 80, 4, K::TypeB, 14, 0, 0, 0, 0.6, 0},
    {"A_2300", kVendor, 0x2300, true, 80, 4, K::TypeA, 9, 100, 1, 0, 0.6, 0},
    {"A_2306", kVendor, 0x2306, true, 80, 4, K::TypeA, 9, 100, 1, 0, 0.6, 0},
    {"A_2310", kVendor, 0x2310, true, 80, 4, K::TypeA, 9, 100, 1, 0, 0.6, 0},
    {"A_231F", kVendor, 0x231F, true, 80, 4, K::TypeA, 9, 100, 1, 0, 0.6, 0},
    {"A_2321", kVendor, 0x2321, true, 80, 4, K::TypeA, 9, 100, 1, 0, 0.6, 0},
    {"A_23FF", kVendor, 0x23FF, true, 80, 4, K::TypeA, 9, 100, 1, 0, 0.6, 0},
    {"foreign_vendor", static_cast<uint16_t>(kVendor + 1), 0x2302, true, 80, 4, K::None, 9, 0, 0, 0, 0.0, 0},
    {"foreign_product", kVendor, 0x2402, true, 80, 4, K::None, 9, 0, 0, 0, 0.0, 0},
};

class ModelTable : public ::testing::TestWithParam<Row> {};

// Maps a kind to the decode function a handle of that kind must hold; None maps to nullptr.
KrTempConverter ConverterOf(K kind)
{
    switch (kind) {
    case K::TypeA:
        return KrLib_Priv_Decode_TEMPERATURE_16_A;
    case K::TypeB:
        return KrLib_Priv_Decode_TEMPERATURE_16_B;
    case K::TypeD:
        return KrLib_Priv_Decode_TEMPERATURE_16_D;
    case K::None:
        break;
    }
    return nullptr;
}

TEST_P(ModelTable, RowSetsGeometryConverterAndDefaults)
{
    const Row& row = GetParam();
    HandleOptions options;
    options.vendorId = row.vendorId;
    options.refTempEnabled = row.refTempEnabled;
    auto handle = MakeReadyHandle(row.productId, options);
    ASSERT_TRUE(handle);
    const _KrDev& h = *handle;

    EXPECT_EQ(h.width, row.width);
    // 80 wide gives 60 lines and 160 wide gives 120.
    EXPECT_EQ(h.height, row.width * 3 / 4);
    EXPECT_EQ(h.extraLines, row.extraLines);
    EXPECT_EQ(h.telemetryLines, row.width == 160 ? 2u : 3u);
    EXPECT_EQ(h.pixelCount, h.width * h.height);
    EXPECT_EQ(h.imageBytes, 2 * h.pixelCount);
    // For 0x2301 this is 80 * 2 * (60 + 4) = 10240, and for 0x2303 it is 160 * 2 * (120 + 2) =
    // 39040.
    EXPECT_EQ(h.frameBytes, h.width * 2 * (h.height + h.extraLines));
    EXPECT_EQ(h.converterKind, row.converter);
    EXPECT_EQ(h.tempConverter, ConverterOf(row.converter));
    EXPECT_EQ(h.telemetryRevision, row.revision);
    EXPECT_EQ(h.tempResolution, row.resolution);
    EXPECT_EQ(h.circumferenceAvailable, row.circumference);
    EXPECT_EQ(h.circumferenceCorrection, row.circumference);
    EXPECT_EQ(h.undistortionEnabled, row.undistortion);
    EXPECT_DOUBLE_EQ(h.undistortionStrength, row.strength);
    EXPECT_EQ(h.refTempRegion, row.refTempRegion);

    ASSERT_NE(h.levelBuffer.get(), nullptr);
    ASSERT_NE(h.agcRoiMask.get(), nullptr);
    // Every pixel of the mask must start at 1.
    for (uint32_t i = 0; i < h.pixelCount; ++i)
        ASSERT_EQ(h.agcRoiMask[i], 1u) << i;
}

// gtest needs each instance name to be unique and made of letters, digits and underscores, which
// the row names satisfy.
INSTANTIATE_TEST_SUITE_P(Rows, ModelTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelTableSizes, RawFrameSizesOfBothSensors)
{
    auto small = MakeReadyHandle(0x2301);
    auto large = MakeReadyHandle(0x2303);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->frameBytes, 10240u);
    EXPECT_EQ(large->frameBytes, 39040u);
    // 160 * 120 * 2 = 38400; the 640 bytes up to frameBytes are the two extra lines.
    EXPECT_EQ(large->imageBytes, 38400u);
}

TEST(ModelTableReference, TypeDGetsItsStripPointsAndTenSampleAverages)
{
    auto handle = MakeReadyHandle(0x2320);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->refPoints[0].x, 1);
    EXPECT_EQ(handle->refPoints[0].y, 10);
    EXPECT_EQ(handle->refPoints[1].y, 30);
    EXPECT_EQ(handle->refPoints[2].y, 50);
    for (MovingAvg* avg : {&handle->refSensorAvg[0], &handle->refPixelAvg[2]}) {
        for (int i = 1; i <= 10; ++i)
            avg->Put(i);
        // The sum of 1 to 10 is 55, so the mean is 5.5; a shorter window would keep only the
        // later, larger values and give more, for example 8 for a window of 5.
        EXPECT_DOUBLE_EQ(avg->Get(), 5.5); // the mean of ten: the window is 10 long
    }
}

} // namespace
