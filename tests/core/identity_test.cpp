// Identity accessors: versions, null-handle answers, serial number, device names, ext info.
#include "core/internal.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using korvan::test::MakeReadyHandle;

// Checks the identity getters of the public interface against values written straight into a
// handle built by MakeReadyHandle. It also checks what each getter answers for a null handle. Name
// and path getters copy into a caller buffer whose length counts the terminator: they cut the text
// to fit and always end it with a zero, unless the length is 0. The extension block is copied in
// and out through a fixed 128-byte area.
TEST(Identity, VersionsArePacked)
{
    const unsigned int version = KrLib_GetLibVersion();
    // 0x00010903 splits into 1 from the upper half, 9 from bits 8 to 15 and 3 from the low byte.
    EXPECT_EQ(version, 0x00010903u);
    EXPECT_EQ(version / 0x10000, 1u);
    EXPECT_EQ((version >> 8) & 0xFF, 9u);
    EXPECT_EQ(version & 0xFF, 3u);
    EXPECT_EQ(KrLib_GetSupportedFWVersion(), 0x0100u);
}

TEST(Identity, NullHandleAnswers)
{
    EXPECT_EQ(KrLib_GetVendorID(nullptr), 0);
    EXPECT_EQ(KrLib_GetProductID(nullptr), 0);
    EXPECT_EQ(KrLib_GetReleaseNumber(nullptr), 0);
    EXPECT_EQ(KrLib_GetFirmwareVersion(nullptr), 0);
    EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(nullptr), 0u);
    EXPECT_EQ(KrLib_GetFrameWidth(nullptr), 0);
    EXPECT_EQ(KrLib_GetFrameHeight(nullptr), 0);
    EXPECT_EQ(KrLib_GetFrameRateDenominator(nullptr), 1u); // 1, so a ratio never divides by zero
    EXPECT_EQ(KrLib_GetFrameRateNumerator(nullptr), 0u);
    EXPECT_EQ(KrLib_GetDisconnected(nullptr), 0u);
    EXPECT_EQ(KrLib_Priv_GetInfoFlags(nullptr), 0);
    unsigned short words[4] = {7, 7, 7, 7};
    KrLib_GetSerialNumber(nullptr, words);
    EXPECT_EQ(words[0], 7); // nothing written
}

TEST(Identity, HandleFieldsReadBack)
{
    auto handle = MakeReadyHandle(0x2303);
    ASSERT_TRUE(handle);
    // The getters only read these record fields, so setting them directly is enough to test them.
    handle->deviceInfo.releaseNumber = 0x0102;
    handle->deviceInfo.firmwareVersion = 0x0105;
    handle->deviceInfo.infoFlags = 0x81;
    handle->frameRateNumerator = 259;
    handle->frameRateDenominator = 30;
    handle->disconnected.store(1);
    EXPECT_EQ(KrLib_GetVendorID(handle.get()), KORVAN_VENDOR_ID);
    EXPECT_EQ(KrLib_GetProductID(handle.get()), 0x2303);
    EXPECT_EQ(KrLib_GetReleaseNumber(handle.get()), 0x0102);
    EXPECT_EQ(KrLib_GetFirmwareVersion(handle.get()), 0x0105);
    EXPECT_EQ(KrLib_Priv_GetInfoFlags(handle.get()), 0x81);
    // 0x2303 is a 160-wide model, and its height of 120 is 160 * 3 / 4.
    EXPECT_EQ(KrLib_GetFrameWidth(handle.get()), 160);
    EXPECT_EQ(KrLib_GetFrameHeight(handle.get()), 120); // image lines only
    EXPECT_EQ(KrLib_GetFrameRateNumerator(handle.get()), 259u);
    EXPECT_EQ(KrLib_GetFrameRateDenominator(handle.get()), 30u);
    // Only a nonzero answer is required, not the stored 1.
    EXPECT_NE(KrLib_GetDisconnected(handle.get()), 0u);
}

TEST(Identity, SerialNumberFromTheNumberOrElseFromTheStoredWords)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    const uint16_t stored[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    std::memcpy(handle->deviceInfo.serialWords, stored, sizeof(stored));
    unsigned short words[4] = {};
    KrLib_GetSerialNumber(handle.get(), words); // serialNumber still 0: the block's words
    EXPECT_EQ(std::vector<unsigned short>(words, words + 4), std::vector<unsigned short>(stored, stored + 4));

    // The 64-bit number is split into four 16-bit words, lowest first: 0x1234, 0x5678, 0x9ABC,
    // then 0xDEF0.
    handle->serialNumber = 0xDEF09ABC56781234ull;
    KrLib_GetSerialNumber(handle.get(), words);
    EXPECT_EQ(KrLib_GetSerialNumberAsUINT64(handle.get()), 0xDEF09ABC56781234ull);
    EXPECT_EQ(std::vector<unsigned short>(words, words + 4),
              (std::vector<unsigned short>{0x1234, 0x5678, 0x9ABC, 0xDEF0}));
}

TEST(Identity, DeviceNameIsCutToTheBufferAndAlwaysTerminated)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    std::strcpy(handle->deviceName, "Thermal Module");
    struct Case {
        int length;
        const char* expected;
    };
    // The 14-character name needs 15 bytes with its terminator, so 15 still fits whole. A length
    // of 4 keeps 3 characters, and 1 leaves room only for the zero.
    for (const Case& c : {Case{64, "Thermal Module"}, Case{15, "Thermal Module"}, Case{4, "The"}, Case{1, ""}}) {
        char buffer[64];
        // Filling with 'x' means any terminator found must have been written by the getter itself.
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(KrLib_GetDeviceName(handle.get(), buffer, c.length), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.length;
    }
    // A length of 0 writes nothing, not even a terminator, yet the buffer is still returned.
    char untouched[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(KrLib_GetDeviceName(handle.get(), untouched, 0), untouched);
    EXPECT_STREQ(untouched, "xxx");
    EXPECT_EQ(KrLib_GetDeviceName(handle.get(), nullptr, 10), nullptr);
}

TEST(Identity, DeviceNameOfNullHandleIsEmpty)
{
    // A null handle still writes an empty string when the buffer has room.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(KrLib_GetDeviceName(nullptr, buffer, 8), buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(Identity, DeviceFileIsCutToTheBufferLikeTheName)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    std::strcpy(handle->devicePath, "/dev/video12");
    struct Case {
        _KrDev* handle;
        int length;
        const char* expected;
    };
    // A length of 6 keeps the five characters of "/dev/" plus the zero, and a null handle writes
    // an empty string.
    for (const Case& c : {Case{handle.get(), 64, "/dev/video12"}, Case{handle.get(), 6, "/dev/"},
                          Case{handle.get(), 1, ""}, Case{nullptr, 8, ""}}) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(KrLib_GetDeviceFile(c.handle, buffer, c.length), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.length;
    }
    EXPECT_EQ(KrLib_GetDeviceFile(handle.get(), nullptr, 10), nullptr);
}

TEST(Identity, WideDeviceNameIsAlwaysEmpty)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    // A real handle and a null one behave alike: only the first word is zeroed, and a null buffer
    // or zero length writes nothing.
    for (_KrDev* h : {handle.get(), static_cast<_KrDev*>(nullptr)}) {
        unsigned short buffer[4] = {1, 1, 1, 1};
        EXPECT_EQ(KrLib_GetDeviceNameW(h, buffer, 4), buffer);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], 1);
        EXPECT_EQ(KrLib_GetDeviceNameW(h, nullptr, 4), nullptr);
        buffer[0] = 1;
        KrLib_GetDeviceNameW(h, buffer, 0);
        EXPECT_EQ(buffer[0], 1);
    }
}

// Sizes above the 128-byte block copy the block and stop there (the sanitizer build catches a
// read or write past it).
TEST(Identity, ExtInfoCopiesAtMostTheBlock)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    // The bytes run 1 to 200, so byte i holds i + 1 and every copied position is distinguishable
    // from the 0xEE fill.
    std::vector<unsigned char> in(200);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i + 1);
    KrLib_Priv_SetExtInfo(handle.get(), in.data(), 200);
    EXPECT_EQ(handle->serialNumber, 0u); // the field after the block is intact

    std::vector<unsigned char> out(200, 0xEE);
    KrLib_Priv_GetExtInfo(handle.get(), out.data(), 200);
    // The first 128 bytes come back and byte 128 keeps its fill, so the copy stops at the block's
    // size.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 128, in.begin()));
    EXPECT_EQ(out[128], 0xEE);

    std::vector<unsigned char> part(8, 0xEE);
    // A size of 4 copies in[0..3], so part[3] is 4 and part[4] keeps its fill.
    KrLib_Priv_GetExtInfo(handle.get(), part.data(), 4);
    EXPECT_EQ(part[3], 4);
    EXPECT_EQ(part[4], 0xEE);
}

} // namespace
