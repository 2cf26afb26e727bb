// The output stage: manual gain, pixel formats and byte orders, sizes, strides and unknown modes.
#include "core/internal.h"
#include "support/frame_builder.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvan::test::HandlePtr;
using korvan::test::MakeReadyHandle;

constexpr unsigned char kUntouched = 0xA5;

class OutputStage : public testing::Test {
protected:
    void SetUp() override
    {
        handle_ = MakeReadyHandle(0x2301); // 80 x 60
        ASSERT_TRUE(handle_);
        handle_->tempResolution = 100;
        table_.assign(handle_->pixelCount, 30000);
    }

    // Decodes into a buffer of outSize bytes (pixelCount x bpp when 0) prefilled with kUntouched.
    unsigned int Decode(unsigned mode, unsigned bytesPerPixel, unsigned stride = 0, unsigned outSize = 0)
    {
        if (outSize == 0)
            outSize = handle_->pixelCount * bytesPerPixel;
        out_.assign(outSize, kUntouched);
        return KrLib_Priv_DecodeTemp(handle_.get(), table_.data(), out_.data(), outSize, stride, mode);
    }

    std::vector<unsigned char> PixelBytes(unsigned index, unsigned bytesPerPixel) const
    {
        return {out_.begin() + index * bytesPerPixel, out_.begin() + (index + 1) * bytesPerPixel};
    }

    HandlePtr handle_;
    std::vector<uint16_t> table_;
    std::vector<unsigned char> out_;
};

// Manual gain over the decode range: L = low / k, S = (high - low) / k; grey (d x 255) / S up to
// ((S - 1) x 255) / S, a colour index (d x 1024) / S.
struct ManualCase {
    int32_t resolution;
    int32_t low;
    int32_t high;
    uint16_t word;
    unsigned mode;
    unsigned expected; // grey value (mode 10) or colour-table index (mode 20)
};

void PrintTo(const ManualCase& c, std::ostream* out)
{
    *out << "mode " << c.mode << " word " << c.word << " range " << c.low << ".." << c.high << " at " << c.resolution;
}

class ManualGain : public OutputStage, public testing::WithParamInterface<ManualCase> {};

TEST_P(ManualGain, MapsTheDecodeRange)
{
    const ManualCase& c = GetParam();
    handle_->tempResolution = c.resolution;
    handle_->decodeRangeLow = c.low;
    handle_->decodeRangeHigh = c.high;
    handle_->rgbOrder = 0;
    table_[7] = c.word;
    if (c.mode == 10) {
        ASSERT_EQ(Decode(10, 1), 0u);
        EXPECT_EQ(out_[7], c.expected);
    } else {
        unsigned int iron[1024];
        KrLib_GetColorTable(20, iron);
        ASSERT_EQ(Decode(20, 3), 0u);
        const unsigned int colour = iron[c.expected];
        EXPECT_EQ(PixelBytes(7, 3), (std::vector<unsigned char>{static_cast<unsigned char>(colour >> 16),
                                                                  static_cast<unsigned char>(colour >> 8),
                                                                  static_cast<unsigned char>(colour)}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManualGain,
    testing::Values(
        // The default range at resolution 100: L 28914, S 3200.
        ManualCase{100, 28914, 32114, 28914, 10, 0}, ManualCase{100, 28914, 32114, 30514, 10, 127},
        ManualCase{100, 28914, 32114, 32114, 10, 254}, ManualCase{100, 28914, 32114, 65535, 10, 254},
        ManualCase{100, 28914, 32114, 28913, 10, 0}, ManualCase{100, 28914, 32114, 30514, 20, 512},
        ManualCase{100, 28914, 32114, 40000, 20, 1023},
        // At resolution 10 the same range is L 2891, S 320.
        ManualCase{10, 28914, 32114, 2891, 10, 0}, ManualCase{10, 28914, 32114, 3051, 10, 127},
        ManualCase{10, 28914, 32114, 3211, 10, 254},
        // A range of no width, less than k apart, or inverted: 0 below the low end, the top above it.
        ManualCase{100, 30000, 30000, 29999, 10, 0}, ManualCase{100, 30000, 30000, 30000, 10, 255},
        ManualCase{100, 30000, 30000, 30000, 20, 1023}, ManualCase{10, 30000, 30009, 3000, 10, 255},
        ManualCase{100, 31000, 30000, 30999, 20, 0}, ManualCase{100, 31000, 30000, 31000, 10, 255},
        // Ranges below word 0 or wider than a lookup, and one too wide for 32-bit arithmetic: L -2e9, S 4e9.
        ManualCase{100, -100, 100, 0, 10, 127}, ManualCase{100, 0, 1000000, 30000, 10, 7},
        ManualCase{100, 0, 1000000, 30000, 20, 30},
        ManualCase{100, -2000000000, 2000000000, 0, 10, 127}, ManualCase{100, -2000000000, 2000000000, 65535, 20, 512}));

// Pixel formats of one colour: manual index 512 (word 30514 in the default range) is iron (102, 39, 160)
// and rainbow (0, 255, 189); grey 127.
struct FormatCase {
    unsigned mode;
    unsigned rgbOrder;
    std::vector<unsigned char> bytes;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << "mode " << c.mode << " rgbOrder " << c.rgbOrder;
}

class PixelFormat : public OutputStage, public testing::WithParamInterface<FormatCase> {};

TEST_P(PixelFormat, WritesTheColourInItsByteOrder)
{
    const FormatCase& c = GetParam();
    handle_->rgbOrder = c.rgbOrder;
    table_[3] = 30514;
    const auto bpp = static_cast<unsigned>(c.bytes.size());
    ASSERT_EQ(Decode(c.mode, bpp), 0u);
    EXPECT_EQ(PixelBytes(3, bpp), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelFormat,
                         testing::Values(FormatCase{10, 1, {127}}, FormatCase{20, 1, {160, 39, 102}},
                                         FormatCase{20, 0, {102, 39, 160}}, FormatCase{30, 1, {160, 39, 102, 255}},
                                         FormatCase{30, 0, {102, 39, 160, 255}}, FormatCase{40, 1, {189, 255, 0}},
                                         FormatCase{50, 0, {0, 255, 189, 255}},
                                         // RGB565, low byte first; the byte order setting does not apply.
                                         FormatCase{60, 1, {0xEF, 0x7B}}, FormatCase{70, 1, {0x34, 0x61}},
                                         FormatCase{70, 0, {0x34, 0x61}}, FormatCase{80, 0, {0xF7, 0x07}}));

// Automatic gain shows level 1024 (a pixel above every counted one) as the top level.
TEST_F(OutputStage, LevelAboveTheTableIsShownAsTheTopLevel)
{
    table_[1] = 31000;
    handle_->agcRoiMask[1] = 0;
    handle_->agcRoiMaskFull = false;
    ASSERT_EQ(Decode(11, 1), 0u);
    EXPECT_EQ(out_[0], 128); // level 512
    EXPECT_EQ(out_[1], 255);
    handle_->rgbOrder = 0;
    ASSERT_EQ(Decode(21, 3), 0u);
    EXPECT_EQ(PixelBytes(1, 3), (std::vector<unsigned char>{255, 255, 255}));
    ASSERT_EQ(Decode(61, 2), 0u);
    EXPECT_EQ(korvan::test::LittleEndian16(&out_[2]), 0xFFFF);
}

// A frame whose histogram counts no pixel is drawn with the levels of the last automatic mapping.
TEST_F(OutputStage, HistogramWithNoCountedPixelRedrawsTheLastLevels)
{
    for (size_t i = 0; i < table_.size(); ++i)
        table_[i] = static_cast<uint16_t>(29000 + i % 500);
    ASSERT_EQ(Decode(31, 4), 0u);
    const std::vector<unsigned char> first = out_;
    std::fill(handle_->agcRoiMask.get(), handle_->agcRoiMask.get() + handle_->pixelCount, 0u);
    handle_->agcRoiMaskFull = false;
    std::fill(table_.begin(), table_.end(), uint16_t{40000});
    ASSERT_EQ(Decode(31, 4), 0u);
    EXPECT_EQ(out_, first);
}

TEST_F(OutputStage, LinearGainFromWordsToGrey)
{
    table_[0] = 29000;
    table_[1] = 31000;
    ASSERT_EQ(Decode(12, 1), 0u);
    EXPECT_EQ(out_[0], 0);
    EXPECT_EQ(out_[1], 255);
    EXPECT_EQ(out_[2], 128);
}

TEST_F(OutputStage, StrideLeavesTheGapAfterEachLineUntouched)
{
    const unsigned line = 4 * handle_->width;
    const unsigned stride = line + 8;
    ASSERT_EQ(Decode(30, 4, stride, stride * handle_->height), 0u);
    for (unsigned y = 0; y < handle_->height; ++y) {
        for (unsigned b = 0; b < stride; ++b) {
            const unsigned char byte = out_[y * stride + b];
            if (b < line)
                ASSERT_NE(byte, kUntouched) << "line " << y << " byte " << b;
            else
                ASSERT_EQ(byte, kUntouched) << "line " << y << " byte " << b;
        }
    }
}

TEST_F(OutputStage, ModeOneCopiesTheTableAndIgnoresTheStride)
{
    for (size_t i = 0; i < table_.size(); ++i)
        table_[i] = static_cast<uint16_t>(i * 13);
    ASSERT_EQ(Decode(1, 2, 5), 0u);
    EXPECT_EQ(korvan::test::LittleEndianWords(out_.data(), table_.size()), table_);
}

struct RefusalCase {
    const char* name;
    unsigned mode;
    int outSizeFromPixels; // bytes relative to pixelCount x bytes per pixel
    unsigned bytesPerPixel;
    unsigned strideExtra; // bytes added to a packed line, 0 for no stride; kShortStride for one byte short
    unsigned status;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}
constexpr unsigned kShortStride = ~0u;

class OutputRefusal : public OutputStage, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OutputRefusal, ReturnsItsStatusAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    const unsigned size = static_cast<unsigned>(static_cast<int>(handle_->pixelCount * c.bytesPerPixel) + c.outSizeFromPixels);
    const unsigned line = handle_->width * c.bytesPerPixel;
    const unsigned stride = c.strideExtra == 0 ? 0 : (c.strideExtra == kShortStride ? line - 1 : line + c.strideExtra);
    EXPECT_EQ(Decode(c.mode, c.bytesPerPixel, stride, size), c.status);
    EXPECT_EQ(out_, std::vector<unsigned char>(size, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRefusal,
    testing::Values(RefusalCase{"mode_5", 5, 0, 4, 0, 21}, RefusalCase{"mode_83", 83, 0, 4, 0, 21},
                    RefusalCase{"mode_13", 13, 0, 4, 0, 21}, RefusalCase{"mode_0", 0, 0, 4, 0, 21},
                    RefusalCase{"mode_11_one_byte_short", 11, -1, 1, 0, 6},
                    RefusalCase{"mode_1_one_byte_short", 1, -1, 2, 0, 6},
                    RefusalCase{"mode_32_one_byte_short", 32, -1, 4, 0, 6},
                    // The last line of a stride must fit as well, not only pixelCount x 4 bytes.
                    RefusalCase{"stride_runs_past_the_buffer", 30, 0, 4, 8, 6},
                    RefusalCase{"stride_shorter_than_a_line", 30, 0, 4, kShortStride, 21}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(OutputStage, NullPointersAreRefused)
{
    unsigned char out[4];
    EXPECT_EQ(KrLib_Priv_DecodeTemp(nullptr, table_.data(), out, 4, 0, 10), 20u);
    EXPECT_EQ(KrLib_Priv_DecodeTemp(handle_.get(), nullptr, out, 4, 0, 10), 20u);
    EXPECT_EQ(KrLib_Priv_DecodeTemp(handle_.get(), table_.data(), nullptr, 4, 0, 10), 20u);
}

} // namespace
