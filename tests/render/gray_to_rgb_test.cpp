// Widening 8-bit grey images to 24- and 32-bit pixels: contents, stride gaps and the order of the checks.
#include <gtest/gtest.h>

#include <korvan.h>

#include <vector>

namespace {

// Filler for the output buffers; none of the grey values written here equals it, so a byte still
// holding it was never written.
constexpr unsigned char kUntouched = 0xA5;

TEST(Gray8ToRGB, WritesTheGreyIntoEveryByteOfAPixel)
{
    // Three pixels per line and two lines, read row by row.
    const unsigned char gray[] = {0, 200, 17, 255, 1, 128}; // 3 x 2
    // At four bytes per pixel the fourth byte gets the grey too, like the other three.
    for (unsigned int bpp : {3u, 4u}) {
        std::vector<unsigned char> out(6 * bpp, kUntouched);
        // A stride of 0 means packed lines, so the buffer is exactly 6 x bpp bytes: 18 or 24.
        ASSERT_EQ(KrLib_Gray8ToRGB(gray, 3, 2, out.data(), static_cast<unsigned>(out.size()), 0, bpp), KR_STATUS_OK);
        for (size_t p = 0; p < 6; ++p)
            for (size_t b = 0; b < bpp; ++b)
                EXPECT_EQ(out[p * bpp + b], gray[p]) << "pixel " << p << " byte " << b << " bpp " << bpp;
    }
}

TEST(Gray8ToRGB, StrideGapsKeepTheirContent)
{
    const unsigned char gray[] = {10, 20, 30, 40}; // 2 x 2
    // Two pixels of 3 bytes make a 6-byte line, so each line is followed by a 2-byte gap.
    const unsigned int stride = 3 * 2 + 2;
    std::vector<unsigned char> out(stride * 2, kUntouched);
    ASSERT_EQ(KrLib_Gray8ToRGB(gray, 2, 2, out.data(), stride * 2, stride, 3), KR_STATUS_OK);
    const std::vector<unsigned char> expected = {10, 10, 10, 20, 20, 20, kUntouched, kUntouched,
                                                 30, 30, 30, 40, 40, 40, kUntouched, kUntouched};
    EXPECT_EQ(out, expected);
}

struct StatusCase {
    const char* name;
    unsigned int width;
    unsigned int height;
    unsigned int outSize;
    unsigned int stride;
    unsigned int bytesPerPixel;
    bool nullGray;
    unsigned int status;
};

void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class Gray8ToRGBStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(Gray8ToRGBStatus, ChecksInOrderAndWritesNothingOnFailure)
{
    const StatusCase& c = GetParam();
    std::vector<unsigned char> gray(64, 7);
    std::vector<unsigned char> out(256, kUntouched);
    const unsigned int status = KrLib_Gray8ToRGB(c.nullGray ? nullptr : gray.data(), c.width, c.height, out.data(),
                                                 c.outSize, c.stride, c.bytesPerPixel);
    EXPECT_EQ(status, c.status);
    // A zero-height image is accepted but must still write nothing, like every refused call.
    if (status != 0 || c.height == 0) {
        EXPECT_EQ(out, std::vector<unsigned char>(256, kUntouched));
    }
}

// exact_size needs 4 x 2 x 3 = 24 bytes, and 23 is refused. With a stride of 14, two lines need 28
// bytes, not 26, so the whole stride of the last line counts. size_test_comes_first gets the size
// status even with the refused two bytes per pixel, so the size is checked before the pixel size.
// In stride_times_height_beyond_32_bits, 2^16 x 2^16 wraps to 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gray8ToRGBStatus,
    testing::Values(StatusCase{"exact_size", 4, 2, 24, 0, 3, false, 0},
                    StatusCase{"one_byte_short", 4, 2, 23, 0, 3, false, 6},
                    StatusCase{"stride_needs_room_for_every_line", 4, 2, 27, 14, 3, false, 6},
                    StatusCase{"two_bytes_per_pixel", 4, 2, 200, 0, 2, false, 21},
                    StatusCase{"size_test_comes_first", 4, 2, 7, 0, 2, false, 6},
                    StatusCase{"stride_shorter_than_a_line", 4, 2, 200, 11, 3, false, 21},
                    StatusCase{"no_lines", 4, 0, 0, 0, 4, false, 0},
                    StatusCase{"null_image", 4, 2, 200, 0, 4, true, 20},
                    // 2^30 pixels of 4 bytes wrap to 0 in 32 bits; the size test must still refuse them.
                    StatusCase{"size_beyond_32_bits", 1u << 30, 1, 256, 0, 4, false, 6},
                    StatusCase{"stride_times_height_beyond_32_bits", 1, 1u << 16, 256, 1u << 16, 3, false, 6}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

} // namespace
