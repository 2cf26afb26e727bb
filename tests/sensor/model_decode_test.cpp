// Every model of the model table decodes a frame into a temperature table through KrLib_Decode.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan {
namespace {

using test::FrameBuilder;
using test::LittleEndian16;

enum class TelemetryKind { TypeA, TypeB, TypeD };

struct ModelCase {
    const char* name;
    uint16_t productId;
    bool refTempEnabled;
    KrTempConverter converter;
    TelemetryKind telemetry;
    uint16_t imageWord;
    uint16_t tableWord; // at the image centre, which circumference correction leaves alone
};

void PrintTo(const ModelCase& c, std::ostream* out)
{
    *out << c.name;
}

// Type A: 40 s after an FFC at 300 K, a count of 10000 reads 347.718 K at revision 9; at revision 10
// (FPATFC 300 K, more than 65 s after the FFC) 343.898 K. Type B passes temperatures through. Type D:
// a uniform 300 K against a reference sensor word 3000 (295.5927 K), spread below the reference.
const ModelCase kModels[] = {
    {"Product2300", 0x2300, true, KrLib_Priv_Decode_TEMPERATURE_16_A, TelemetryKind::TypeA, 10000, 34771},
    {"Product2301", 0x2301, true, KrLib_Priv_Decode_TEMPERATURE_16_B, TelemetryKind::TypeB, 30000, 30000},
    {"Product2302", 0x2302, true, KrLib_Priv_Decode_TEMPERATURE_16_A, TelemetryKind::TypeA, 10000, 34389},
    {"Product2303", 0x2303, true, KrLib_Priv_Decode_TEMPERATURE_16_B, TelemetryKind::TypeB, 30000, 30000},
    {"Product2304", 0x2304, true, KrLib_Priv_Decode_TEMPERATURE_16_B, TelemetryKind::TypeB, 30000, 30000},
    {"Product2305", 0x2305, true, KrLib_Priv_Decode_TEMPERATURE_16_B, TelemetryKind::TypeB, 30000, 30000},
    {"Product2310", 0x2310, true, KrLib_Priv_Decode_TEMPERATURE_16_A, TelemetryKind::TypeA, 10000, 34771},
    {"Product2320ReferenceOn", 0x2320, true, KrLib_Priv_Decode_TEMPERATURE_16_D, TelemetryKind::TypeD, 30000, 29025},
    {"Product2320ReferenceOff", 0x2320, false, KrLib_Priv_Decode_TEMPERATURE_16_B, TelemetryKind::TypeB, 30000, 30000},
    {"Product23FF", 0x23FF, true, KrLib_Priv_Decode_TEMPERATURE_16_A, TelemetryKind::TypeA, 10000, 34771},
};

void WriteTelemetry(FrameBuilder& frame, const ModelCase& c, uint8_t revision)
{
    switch (c.telemetry) {
    case TelemetryKind::TypeA:
        if (revision == 10)
            frame.SetTime(110000).SetTimeAtFfc(10000).SetFpaTemp(30000).SetFpaTempAtFfc(30000);
        else
            frame.SetTime(100000).SetTimeAtFfc(60000).SetFpaTemp(30100).SetFpaTempAtFfc(30000)
                .SetHousingTempAtFfc(30200);
        break;
    case TelemetryKind::TypeB:
        break;
    case TelemetryKind::TypeD:
        frame.SetTime(100000).SetTimeAtFfc(60000).SetFpaTemp(30000).SetFpaTempAtFfc(32000);
        for (unsigned i = 0; i < 3; ++i)
            frame.SetExtraWordLE(frame.width() * 2 + i * 2, 3000);
        break;
    }
}

class ModelDecodeTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelDecodeTest, DecodesToATemperatureTable)
{
    const ModelCase& c = GetParam();
    test::HandlePtr handle = test::MakeReadyHandle(c.productId, {.refTempEnabled = c.refTempEnabled});
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->tempConverter, c.converter);

    FrameBuilder frame = test::FrameFor(handle.get());
    frame.FillImage(c.imageWord);
    WriteTelemetry(frame, c, handle->telemetryRevision);
    std::vector<unsigned char> out(handle->imageBytes);
    ASSERT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes, 0, 1), KR_STATUS_OK);

    std::vector<unsigned char> table(handle->imageBytes);
    ASSERT_EQ(KrLib_GetTempTable(handle.get(), table.data(), handle->imageBytes), KR_STATUS_OK);
    EXPECT_EQ(table, out);
    const unsigned centre = (handle->height / 2) * handle->width + handle->width / 2;
    EXPECT_EQ(LittleEndian16(out.data() + 2 * centre), c.tableWord);
    EXPECT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(ModelTable, ModelDecodeTest, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// A type A camera that has not run an FFC yet gives no table.
TEST(TypeADecodeTest, WithoutAnFfcFailsTheDecode)
{
    test::HandlePtr handle = test::MakeReadyHandle(0x2310);
    FrameBuilder frame = test::FrameFor(handle.get());
    frame.FillImage(10000);
    std::vector<unsigned char> out(handle->imageBytes);
    EXPECT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes, 0, 1), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), out.data(), handle->imageBytes), KR_STATUS_NOT_YET);
}

} // namespace
} // namespace korvan
