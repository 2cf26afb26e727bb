// The decode driver end to end on frames built in memory: outputs, failures, the order of its
// corrections, and that a decoded frame is never corrected twice.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using korvan::test::FrameBuilder;
using korvan::test::FrameFor;
using korvan::test::HandlePtr;
using korvan::test::LittleEndianBytes;
using korvan::test::LittleEndianWords;
using korvan::test::MakeReadyHandle;

// A type B handle whose table equals the frame's words: noise filter off.
HandlePtr PlainTypeB(uint16_t productId = 0x2301)
{
    auto handle = MakeReadyHandle(productId);
    // Switched off before any decode, so even the first frame runs without the filter.
    KrLib_SetNoiseFilter(handle.get(), 0);
    return handle;
}

// Pixel i holds 29000 + i, so a moved or dropped pixel shows as a wrong number: pixel 0 is 29000
// and the last is 29000 + pixelCount - 1.
FrameBuilder NumberedFrame(const _KrDev* handle)
{
    auto frame = FrameFor(handle);
    for (unsigned i = 0; i < frame.pixelCount(); ++i)
        frame.SetPixelIndex(i, static_cast<uint16_t>(29000 + i));
    return frame;
}

// Mode 0 asks for the raw counts, and the vector's size is passed as the output size, so shrinking
// the vector exercises the size check.
unsigned DecodeMode0(_KrDev* handle, FrameBuilder& frame, std::vector<unsigned char>& out)
{
    return KrLib_Decode(handle, frame.data(), out.data(), static_cast<unsigned>(out.size()), 0, 0);
}

// Reads the table back as one little-endian word per pixel; a failed read is reported by EXPECT
// without stopping the test.
std::vector<uint16_t> TempTable(_KrDev* handle)
{
    std::vector<unsigned char> bytes(handle->imageBytes);
    EXPECT_EQ(KrLib_GetTempTable(handle, bytes.data(), handle->imageBytes), KR_STATUS_OK);
    return LittleEndianWords(bytes.data(), handle->pixelCount);
}

TEST(Decode, OpeningOrder)
{
    auto handle = PlainTypeB();
    auto frame = FrameFor(handle.get());
    std::vector<unsigned char> out(handle->imageBytes);
    EXPECT_EQ(KrLib_Decode(nullptr, frame.data(), out.data(), handle->imageBytes, 0, 0), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_Decode(handle.get(), nullptr, out.data(), handle->imageBytes, 0, 0), KR_STATUS_NULL_POINTER);
    EXPECT_EQ(KrLib_Decode(handle.get(), frame.data(), nullptr, handle->imageBytes, 0, 0), KR_STATUS_NULL_POINTER);
    // A revision 10 frame is refused for this model with INVALID_STATE, and decoded is left at
    // zero.
    frame.SetRevision(10);
    EXPECT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_INVALID_STATE);
    EXPECT_EQ(handle->decoded, 0u);
    // After Invalidate, the same revision 10 frame answers not-ready, so readiness is checked
    // before the revision.
    KrLib_Invalidate(handle.get());
    EXPECT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_DEVICE_NOT_READY);
}

TEST(Decode, Mode0WritesTheCountsAndATooSmallBufferStillLeavesTheTable)
{
    auto handle = PlainTypeB();
    auto frame = NumberedFrame(handle.get());
    // One byte short of the image, and filled with 0xEE so that any write into it would show.
    std::vector<unsigned char> out(handle->imageBytes - 1, 0xEE);

    // The short buffer is refused and left untouched, yet the table is already filled from the
    // frame, so pixel 0 reads 29000.
    EXPECT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_NOT_ENOUGH_SIZE);
    EXPECT_EQ(out, std::vector<unsigned char>(handle->imageBytes - 1, 0xEE));
    EXPECT_EQ(TempTable(handle.get())[0], 29000);

    // FinishDecode ends the frame before it is decoded again into the full-size buffer.
    ASSERT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
    out.resize(handle->imageBytes);
    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    const auto counts = LittleEndianWords(out.data(), handle->pixelCount);
    for (unsigned i = 0; i < handle->pixelCount; ++i)
        ASSERT_EQ(counts[i], 29000 + i);
}

TEST(Decode, UpsideDownRotatesCountsAndTable)
{
    auto handle = PlainTypeB();
    KrLib_SetUpsideDown(handle.get(), 1);
    auto frame = NumberedFrame(handle.get());
    std::vector<unsigned char> out(handle->imageBytes);

    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    // Upside down reverses the pixel order: the first pixel's 29000 lands at the last index and
    // the last pixel's count at index 0, and the table turns the same way.
    const unsigned last = handle->pixelCount - 1;
    EXPECT_EQ(LittleEndianWords(out.data(), handle->pixelCount)[last], 29000);
    EXPECT_EQ(LittleEndianWords(out.data(), handle->pixelCount)[0], 29000 + last);
    EXPECT_EQ(TempTable(handle.get())[last], 29000);
}

TEST(Decode, Mode1CopiesTheTable)
{
    auto handle = PlainTypeB();
    auto frame = NumberedFrame(handle.get());
    std::vector<unsigned char> out(handle->imageBytes);
    // Mode 1 must give the table word for word.
    ASSERT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes, 0, 1), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(out.data(), handle->pixelCount), TempTable(handle.get()));
}

// A converter that always fails, used to show how the driver handles a failed conversion and,
// elsewhere, that it is never called.
unsigned FailingConverter(_KrDev*, unsigned char*, unsigned char*, unsigned)
{
    return KR_STATUS_INVALID_VALUE;
}

TEST(Decode, ConverterFailureKeepsTheFrameUndecodedYetMode0DeliversCounts)
{
    auto handle = PlainTypeB();
    handle->tempConverter = FailingConverter;
    auto frame = NumberedFrame(handle.get());
    std::vector<unsigned char> out(handle->imageBytes);

    // Mode 10 needs temperatures, so the failing conversion makes it answer INVALID_STATE.
    EXPECT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes, 0, 10), KR_STATUS_INVALID_STATE);
    // The same frame still decodes in mode 0 with no FinishDecode in between, because raw counts
    // need no conversion.
    EXPECT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(out.data(), 1)[0], 29000);
    // After the failed conversion the frame is not marked decoded, and the table cannot be read:
    // GetTempTable answers NOT_YET.
    EXPECT_EQ(handle->decoded, 0u);
    EXPECT_EQ(KrLib_GetTempTable(handle.get(), out.data(), handle->imageBytes), KR_STATUS_NOT_YET);
}

// Counts converter calls so the test can tell whether a decode converted the frame again; each
// test that uses it resets it first.
int g_conversions = 0;

unsigned CountingConverter(_KrDev* handle, unsigned char* raw, unsigned char* out, unsigned outSize)
{
    ++g_conversions;
    // Passes through to the library's own converter so the table stays real.
    return KrLib_Priv_Decode_TEMPERATURE_16_B(handle, raw, out, outSize);
}

TEST(Decode, AFrameAlreadyDecodedGoesStraightToTheOutput)
{
    auto handle = MakeReadyHandle(0x2301); // noise filter on
    handle->tempConverter = CountingConverter;
    g_conversions = 0;
    auto frame = FrameFor(handle.get()).FillImage(30000);
    const auto reference = LittleEndianBytes(std::vector<uint16_t>(handle->pixelCount, 29000));
    KrLib_SetSubtractionTemp(handle.get(), 1);
    ASSERT_EQ(KrLib_SetSubtractionTempTable(handle.get(), reference.data(), handle->imageBytes), KR_STATUS_OK);
    std::vector<unsigned char> out(handle->imageBytes);

    // Two decodes of the same frame with no FinishDecode between them.
    for (int call = 0; call < 2; ++call)
        ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    // One conversion only: the second call reuses the decoded table, so the subtraction is applied
    // once.
    EXPECT_EQ(g_conversions, 1);
    // 30000 is 1000 above the reference of 29000, added to 27315 for 0 °C, which gives 28315 in
    // every pixel.
    EXPECT_EQ(TempTable(handle.get()), std::vector<uint16_t>(handle->pixelCount, 27315 + 1000));

    // Once the frame is finished, the next decode converts again and the count reaches 2.
    ASSERT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    EXPECT_EQ(g_conversions, 2);
}

// Fields: the resolution flag written to the frame, the word filling every pixel, the reference
// filling the table, and the table value expected after subtraction.
struct SubtractionCase {
    const char* what;
    uint16_t resolutionFlag;
    uint16_t word;
    uint16_t reference;
    uint16_t expected;
};

// Lets gtest print a case by its name.
void PrintTo(const SubtractionCase& c, std::ostream* out)
{
    *out << c.what;
}

class DecodeSubtraction : public ::testing::TestWithParam<SubtractionCase> {};

TEST_P(DecodeSubtraction, ZeroCelsiusMarksAnUnchangedPixel)
{
    const SubtractionCase& c = GetParam();
    auto handle = PlainTypeB();
    auto frame = FrameFor(handle.get()).SetResolutionFlag(c.resolutionFlag).FillImage(c.word);
    const auto reference = LittleEndianBytes(std::vector<uint16_t>(handle->pixelCount, c.reference));
    KrLib_SetSubtractionTemp(handle.get(), 1);
    ASSERT_EQ(KrLib_SetSubtractionTempTable(handle.get(), reference.data(), handle->imageBytes), KR_STATUS_OK);
    std::vector<unsigned char> out(handle->imageBytes);

    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    EXPECT_EQ(TempTable(handle.get()), std::vector<uint16_t>(handle->pixelCount, c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DecodeSubtraction,
    ::testing::Values(SubtractionCase{"EqualAtResolution100", 1, 30000, 30000, 27315},
                      SubtractionCase{"OneKelvinColderAtResolution100", 1, 29900, 30000, 27215},
                      SubtractionCase{"EqualAtResolution10", 0, 3000, 3000, 2731},
                      SubtractionCase{"OneKelvinColderAtResolution10", 0, 2990, 3000, 2721}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Decode, SubtractionWaitsForATableAndSkipsRawCounts)
{
    auto handle = PlainTypeB();
    auto frame = FrameFor(handle.get()).FillImage(30000);
    std::vector<unsigned char> out(handle->imageBytes);
    std::vector<unsigned char> reference(handle->imageBytes, 0);

    // Subtraction switched on without a table leaves the table as the frame's words, 30000.
    KrLib_SetSubtractionTemp(handle.get(), 1); // no table yet
    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    EXPECT_EQ(TempTable(handle.get())[0], 30000);

    // A table is loaded, but with colorize-by-raw on the table still holds 30000, so no
    // subtraction is applied to raw counts.
    ASSERT_EQ(KrLib_SetSubtractionTempTable(handle.get(), reference.data(), handle->imageBytes), KR_STATUS_OK);
    KrLib_SetColorizeByRaw(handle.get(), 1);
    ASSERT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    EXPECT_EQ(TempTable(handle.get())[0], 30000);
}

TEST(Decode, ColorizeByRawFillsTheTableWithCountsWithoutTheConverter)
{
    auto handle = PlainTypeB();
    // The converter always fails, yet the decode below succeeds, so colorize-by-raw never calls
    // it.
    handle->tempConverter = FailingConverter;
    KrLib_SetColorizeByRaw(handle.get(), 1);
    KrLib_SetUpsideDown(handle.get(), 1);
    auto frame = NumberedFrame(handle.get());
    std::vector<unsigned char> out(handle->imageBytes);

    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    // The table equals the output counts, with both turned upside down.
    EXPECT_EQ(TempTable(handle.get()), LittleEndianWords(out.data(), handle->pixelCount));
}

// A type A model, whose frames carry raw counts and revision 9.
TEST(Decode, CircumferenceCorrectionRaisesTheCornersUnlessAWindowIsFitted)
{
    auto handle = MakeReadyHandle(0x2310);
    // Every pixel holds 8000, with the FPA temperature and time-at-FFC fields written into the
    // telemetry.
    auto frame = FrameFor(handle.get()).FillImage(8000).SetFpaTemp(26000).SetTimeAtFfc(70000);
    std::vector<unsigned char> out(handle->imageBytes);

    // The count added is the squared distance from pixel (40, 30) times 0.005, times a factor of
    // 5.0, truncated: pixel (0, 0) is 40² + 30² = 2500 away, 12.5 × 5.0 = 62.5, so 62.
    EXPECT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    auto counts = LittleEndianWords(out.data(), handle->pixelCount);
    EXPECT_EQ(counts[0], 8000 + 62);           // weight 12.5 x factor 5.0, truncated
    EXPECT_EQ(counts[30 * 80 + 40], 8000);     // the centre
    EXPECT_EQ(counts[59 * 80 + 79], 8000 + static_cast<int>((39 * 39 + 29 * 29) * 0.005 * 5.0));
    // The converter reads the telemetry copied behind the corrected image.
    EXPECT_EQ(std::vector<unsigned char>(handle->correctedFrame.get() + handle->imageBytes,
                                         handle->correctedFrame.get() + handle->frameBytes),
              std::vector<unsigned char>(frame.telemetry(), frame.data() + frame.size()));

    KrLib_FinishDecode(handle.get());
    // With a window correction set, the corner stays at 8000, so circumference correction is
    // skipped.
    KrLib_SetWindowCorrection(handle.get(), 5, 0);
    EXPECT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    EXPECT_EQ(LittleEndianWords(out.data(), 1)[0], 8000);
}

TEST(Decode, BuffersAreMadeOnceAndTheTwoTablesTradePlaces)
{
    auto handle = MakeReadyHandle(0x2303); // undistortion and noise filter on
    auto frame = NumberedFrame(handle.get());
    std::vector<unsigned char> out(handle->imageBytes);

    ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
    // The set ignores which pointer is which, so tempTable and tempBuf2 may swap between frames,
    // but a new allocation would fail the comparison.
    const std::set<uint16_t*> tables{handle->tempTable.get(), handle->tempBuf2.get()};
    Undistortion* undistortion = handle->undistortion.get();
    ASSERT_NE(undistortion, nullptr);
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(KrLib_FinishDecode(handle.get()), KR_STATUS_OK);
        ASSERT_EQ(DecodeMode0(handle.get(), frame, out), KR_STATUS_OK);
        EXPECT_EQ((std::set<uint16_t*>{handle->tempTable.get(), handle->tempBuf2.get()}), tables);
        EXPECT_EQ(handle->undistortion.get(), undistortion);
    }
}

} // namespace

// Mode 2 gives hundredths of a kelvin whatever the frame's resolution: the table itself at 0.01 K,
// ten times it (saturating) at 0.1 K; a table of raw counts has no temperature to give.
TEST(Decode, CentikelvinOutputScalesTheTableToHundredths)
{
    // The frame's resolution flag, and the factor that turns the table into hundredths: 1 for flag
    // 1 and 10 for flag 0.
    struct Case {
        uint16_t resolutionFlag;
        unsigned factor;
    };
    for (const Case c : {Case{1, 1}, Case{0, 10}}) {
        // A fresh handle for each case, so the colorize-by-raw setting from the previous case does
        // not carry over.
        auto handle = PlainTypeB();
        auto frame = NumberedFrame(handle.get());
        frame.SetResolutionFlag(c.resolutionFlag);
        // With factor 10, 6554 becomes 65540, above 65535, so it saturates; with factor 1 it stays
        // 6554.
        frame.SetPixelIndex(0, 6554); // 655.4 K: above what 16 bits of 0.01 K hold
        // 65535 saturates under either factor.
        frame.SetPixelIndex(1, 65535);
        std::vector<unsigned char> out(handle->imageBytes);
        ASSERT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes, 0, KR_OUTPUT_CENTIKELVIN),
                  KR_STATUS_OK);
        const auto table = TempTable(handle.get());
        const auto centikelvin = LittleEndianWords(out.data(), handle->pixelCount);
        for (unsigned i = 0; i < handle->pixelCount; ++i)
            ASSERT_EQ(centikelvin[i], std::min(65535u, table[i] * c.factor)) << "pixel " << i << " factor " << c.factor;
        EXPECT_EQ(centikelvin[0], c.factor == 1 ? 6554 : 65535);
        // One byte short is refused in this mode too.
        EXPECT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes - 1, 0, KR_OUTPUT_CENTIKELVIN),
                  KR_STATUS_NOT_ENOUGH_SIZE);
        KrLib_FinishDecode(handle.get());

        // With colorize-by-raw on, the table holds counts, so centikelvin output is refused with
        // INVALID_STATE.
        KrLib_SetColorizeByRaw(handle.get(), 1);
        EXPECT_EQ(KrLib_Decode(handle.get(), frame.data(), out.data(), handle->imageBytes, 0, KR_OUTPUT_CENTIKELVIN),
                  KR_STATUS_INVALID_STATE);
    }
}
