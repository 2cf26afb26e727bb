// Isotherm bands in the image output modes: painted in the pixel format and byte order of the mode,
// first band wins, grey and table modes untouched.
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using korvan::test::FrameBuilder;
using korvan::test::FrameFor;
using korvan::test::MakeReadyHandle;

// A type B camera: table words are the raw words, at resolution 100.
constexpr uint16_t kTypeBProduct = 0x2304;
constexpr unsigned kRed = 0xFF0000, kTeal = 0x3080C0;

// One output mode: the mode number passed to KrLib_Decode, its bytes per pixel, the flag handed to
// KrLib_SetRGBOrder, and whether isotherm colours are expected to appear in it.
struct ModeCase {
    unsigned mode;
    unsigned bytesPerPixel;
    unsigned rgbOrder;
    bool painted;
};

// gtest calls this to print the parameter in failure messages.
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "mode " << c.mode;
}

class Isotherms : public ::testing::TestWithParam<ModeCase> {};

// Expected stored bytes of a colour: RGB or BGR (then 255) for 24/32-bit pixels, RGB565 little-endian.
std::vector<unsigned char> Stored(unsigned rgb, const ModeCase& c)
{
    const unsigned char r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (c.bytesPerPixel == 2) {
        // RGB565 keeps the top 5, 6 and 5 bits of each channel. Teal gives 6 << 11 | 32 << 5 | 24
        // = 0x3418, stored low byte first.
        const unsigned word = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
        return {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8)};
    }
    // A nonzero order flag stores blue first. The trailing 255 is cut off by the resize for 3-byte
    // pixels.
    std::vector<unsigned char> bytes = c.rgbOrder ? std::vector<unsigned char>{b, g, r, 255}
                                                  : std::vector<unsigned char>{r, g, b, 255};
    bytes.resize(c.bytesPerPixel);
    return bytes;
}

TEST_P(Isotherms, PaintPixelsInsideTheirBandsOnly)
{
    const ModeCase& c = GetParam();
    auto handle = MakeReadyHandle(kTypeBProduct);
    ASSERT_TRUE(handle);
    _KrDev* h = handle.get();
    // With the filter off, decoded pixels keep their exact words, so band membership can be
    // checked word by word.
    KrLib_SetNoiseFilter(h, 0);
    KrLib_SetRGBOrder(h, c.rgbOrder);
    auto frame = FrameFor(h);
    for (unsigned i = 0; i < frame.pixelCount(); ++i)
        frame.SetPixelIndex(i, static_cast<uint16_t>(29900 + i % 400)); // 299.00 to 302.99 K
    // Image lines padded by 8 bytes, which must stay as they are (the table mode ignores a stride).
    const unsigned padding = c.mode == 1 ? 0 : 8;
    // Mode 1 gets no padding, so the stride there is exactly 160 pixels wide.
    const unsigned stride = 160 * c.bytesPerPixel + padding;
    auto decode = [&] {
        // The 0xAB fill makes any write into the padding bytes detectable.
        std::vector<unsigned char> out(stride * 120, 0xAB);
        EXPECT_EQ(KrLib_Decode(h, frame.data(), out.data(), static_cast<unsigned>(out.size()), stride, c.mode),
                  KR_STATUS_OK);
        EXPECT_EQ(KrLib_FinishDecode(h), KR_STATUS_OK);
        return out;
    };
    // Baseline decode before any band is set. Pixels outside the bands must match it byte for
    // byte.
    const auto plain = decode();
    ASSERT_EQ(KrLib_SetIsotherm(h, 0, 1, 300.0, 300.5, kRed), KR_STATUS_OK);
    ASSERT_EQ(KrLib_SetIsotherm(h, 1, 1, 300.2, 301.0, kTeal), KR_STATUS_OK);  // overlaps band 0: band 0 wins
    // Band 2 is disabled but covers every word in the frame. Any green in the output would mean a
    // disabled band was painted.
    ASSERT_EQ(KrLib_SetIsotherm(h, 2, 0, 299.0, 303.0, 0x00FF00), KR_STATUS_OK); // off
    const auto painted = decode();

    for (unsigned y = 0; y < 120; ++y) {
        for (unsigned x = 0; x < 160; ++x) {
            const unsigned word = frame.Pixel(x, y);
            const size_t at = y * stride + x * c.bytesPerPixel;
            const std::vector<unsigned char> got(painted.begin() + at, painted.begin() + at + c.bytesPerPixel);
            const std::vector<unsigned char> before(plain.begin() + at, plain.begin() + at + c.bytesPerPixel);
            // At resolution 100, band 0 spans words 30000 to 30050 inclusive. Teal can only show
            // from 30051 to 30100, because band 0 wins where the two overlap.
            if (c.painted && word >= 30000 && word <= 30050)
                ASSERT_EQ(got, Stored(kRed, c)) << x << "," << y;
            else if (c.painted && word > 30050 && word <= 30100)
                ASSERT_EQ(got, Stored(kTeal, c)) << x << "," << y;
            else
                ASSERT_EQ(got, before) << x << "," << y << " word " << word;
        }
        // The padding after the 160 pixels of each row must still hold 0xAB. With zero padding,
        // two empty vectors are compared.
        const size_t pad = y * stride + 160 * c.bytesPerPixel;
        ASSERT_EQ(std::vector<unsigned char>(painted.begin() + pad, painted.begin() + pad + padding),
                  std::vector<unsigned char>(padding, 0xAB));
    }
}

// Cases with painted false are the grey and table modes, which must decode the same with or
// without bands.
const ModeCase kModes[] = {
    {20, 3, 0, true}, {20, 3, 1, true}, {31, 4, 0, true}, {32, 4, 1, true}, {40, 3, 1, true},
    {70, 2, 1, true}, {81, 2, 0, true}, {10, 1, 1, false}, {60, 2, 1, false}, {1, 2, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, Isotherms, ::testing::ValuesIn(kModes), [](const auto& info) {
    return "Mode" + std::to_string(info.param.mode) + (info.param.rgbOrder ? "Bgr" : "Rgb");
});

TEST(IsothermSettings, RefuseBadBandsAndKeepWhatIsInForce)
{
    auto handle = MakeReadyHandle(kTypeBProduct);
    ASSERT_TRUE(handle);
    _KrDev* h = handle.get();
    // Sentinel values, so the assertions below only pass if the getter actually writes its
    // outputs.
    unsigned on = 9, rgb = 9;
    double low = -1, high = -1;
    ASSERT_EQ(KrLib_GetIsotherm(h, 3, &on, &low, &high, &rgb), KR_STATUS_OK);
    EXPECT_EQ(on, 0u); // off by default
    ASSERT_EQ(KrLib_SetIsotherm(h, 3, 1, 310, 320, 0x123456), KR_STATUS_OK);
    // Each refused call, whether for a bad index, low above high, a colour over 24 bits, NaN or a
    // null handle, must leave band 3 as set above.
    EXPECT_EQ(KrLib_SetIsotherm(h, KR_MAX_ISOTHERMS, 1, 310, 320, 0), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetIsotherm(h, 3, 1, 320, 310, 0), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetIsotherm(h, 3, 1, 310, 320, 0x1000000), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetIsotherm(h, 3, 1, std::nan(""), 320, 0), KR_STATUS_INVALID_VALUE);
    EXPECT_EQ(KrLib_SetIsotherm(nullptr, 0, 1, 310, 320, 0), KR_STATUS_NULL_POINTER);
    ASSERT_EQ(KrLib_GetIsotherm(h, 3, &on, &low, &high, &rgb), KR_STATUS_OK);
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(low, 310.0);
    EXPECT_EQ(high, 320.0);
    EXPECT_EQ(rgb, 0x123456u);
    EXPECT_EQ(KrLib_GetIsotherm(h, KR_MAX_ISOTHERMS, &on, &low, &high, &rgb), KR_STATUS_INVALID_VALUE);
}

} // namespace
