// Configuration word, activity byte, clock and the extension-unit transport against the camera double.
#include "control/clock_block.h"
#include "core/internal.h"
#include "double/double_fixture.h"

#include <unistd.h>

#include <cerrno>

namespace {

using korvan::testing::CameraDouble;
using korvan::testing::DoubleTest;
using ByteVec = std::vector<uint8_t>;

// Checks the library's property calls on camera 0 of the double. It covers the configuration word
// on selector 11 and the activity byte on selector 2. It covers the clock block on selector 12 and
// how failed ioctls surface as KR_STATUS_V4L2_ERROR with the errno kept for KrLib_GetHostError. It
// also checks the raw errnos the OS-dependent layer returns. OpenCamera clears the double's log
// after opening, so Queries holds only what the call under test sent.
class PropertyTest : public DoubleTest {
protected:
    _KrDev* OpenCamera(const std::string& extra = "")
    {
        CameraDouble::Configure("camera=0 " + extra);
        _KrDev* handle = Open("/dev/video0");
        CameraDouble::ClearLog();
        return handle;
    }
};

TEST_F(PropertyTest, ConfigurationWordTravelsLittleEndianOnSelector11)
{
    _KrDev* handle = OpenCamera("config=0x0102");
    ASSERT_NE(handle, nullptr);
    unsigned short config = 0;
    ASSERT_EQ(KrLib_GetConfig(handle, &config), KR_STATUS_OK);
    EXPECT_EQ(config, 0x0102);
    // The write is checked twice: in the double's stored word and as the bytes 01 40, low byte
    // first.
    ASSERT_EQ(KrLib_SetConfig(handle, 0x4001), KR_STATUS_OK);
    EXPECT_EQ(CameraDouble::Status(0).config, 0x4001);

    std::vector<korvan_double_xu_record> queries = Queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].selector, 11);
    // 0x81 is the read and 0x01 the write, both logged on selector 11.
    EXPECT_EQ(queries[0].query, 0x81);
    EXPECT_EQ(queries[1].selector, 11);
    EXPECT_EQ(queries[1].query, 0x01);
    EXPECT_EQ(Bytes(queries[1]), (ByteVec{0x01, 0x40}));
}

TEST_F(PropertyTest, ActivityByteIsWidened)
{
    _KrDev* handle = OpenCamera("activity=0xC8");
    ASSERT_NE(handle, nullptr);
    unsigned int active = 0;
    ASSERT_EQ(KrLib_GetActive(handle, &active), 0u);
    // The byte 0xC8 widens to 200 without sign extension.
    EXPECT_EQ(active, 200u);
    EXPECT_EQ(Queries().at(0).selector, 2);
    // A null output gives 20 here, while GetConfig reports KR_STATUS_NULL_POINTER.
    EXPECT_EQ(KrLib_GetActive(handle, nullptr), 20u);
    EXPECT_EQ(KrLib_GetConfig(handle, nullptr), KR_STATUS_NULL_POINTER);
}

TEST_F(PropertyTest, FailedReadsKeepTheCallersWordAndReportErrno)
{
    // Each selector fails with its own errno, so the host error after each read names that read's
    // failure.
    _KrDev* handle = OpenCamera("fail=11:EIO fail=2:EPIPE");
    ASSERT_NE(handle, nullptr);
    unsigned short config = 0x5555;
    unsigned int active = 0x5555;
    EXPECT_EQ(KrLib_GetConfig(handle, &config), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(EIO));
    EXPECT_EQ(KrLib_GetActive(handle, &active), 13u);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(EPIPE));
    // Failed reads leave the callers' sentinels untouched.
    EXPECT_EQ(config, 0x5555);
    EXPECT_EQ(active, 0x5555u);
}

TEST(ClockBlock, CarriesTheDateWithoutMilliseconds)
{
    const DateTime saturday{2016, 3, 6, 5, 14, 7, 9, 999};
    uint8_t block[8] = {};
    korvan::MakeClockBlock(saturday, block);
    // The year goes out little-endian (2016 = 0x07E0, so E0 07). The next values are single bytes,
    // with the third and fourth (6, 5) sent as 05 06. The 999 milliseconds are dropped.
    EXPECT_EQ(ByteVec(block, block + 8), (ByteVec{0xE0, 0x07, 0x03, 0x05, 0x06, 0x0E, 0x07, 0x09}));
}

TEST_F(PropertyTest, SetTimeSendsTheLocalTimeOfTheCall)
{
    _KrDev* handle = OpenCamera();
    ASSERT_NE(handle, nullptr);
    DateTime before{};
    DateTime after{};
    KrLib_Priv_GetLocalDateTime(&before);
    ASSERT_EQ(KrLib_Priv_SetTime(handle), 0u);
    KrLib_Priv_GetLocalDateTime(&after);

    korvan_double_camera_status status = CameraDouble::Status(0);
    EXPECT_EQ(status.clockWrites, 1u);
    ByteVec sent(status.clock, status.clock + 8);
    uint8_t expected[2][8];
    korvan::MakeClockBlock(before, expected[0]);
    korvan::MakeClockBlock(after, expected[1]);
    // The call's time lies between before and after, so either block is accepted when a tick falls
    // in between.
    EXPECT_TRUE(sent == ByteVec(expected[0], expected[0] + 8) || sent == ByteVec(expected[1], expected[1] + 8));
    EXPECT_EQ(Queries().at(0).selector, 12);
}

TEST_F(PropertyTest, QueriesOnAClosedDeviceFileFailWithBadDescriptor)
{
    _KrDev* handle = OpenCamera();
    ASSERT_NE(handle, nullptr);
    uint8_t block[2] = {};
    EXPECT_EQ(KrLib_Priv_XuGetProp(handle, 11, 2, block), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetHostError(handle), 0u);

    // Resetting the descriptor closes it, so the next ioctl sees a bad file descriptor.
    handle->deviceFd.reset();
    // The OS-dependent layer returns the raw errno; the layer above maps it to a status and keeps
    // the errno as host error.
    EXPECT_EQ(KrLib_Priv_OsDepXuGetProp(handle, 11, 2, block), EBADF);
    EXPECT_EQ(KrLib_Priv_XuGetProp(handle, 11, 2, block), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(EBADF));
}

TEST_F(PropertyTest, AnIoctlInterruptedBySignalsIsRetriedUntilItSucceeds)
{
    // The double interrupts the next three ioctls; the read still succeeds, logs one query, and
    // reads 0 since no config= is given.
    _KrDev* handle = OpenCamera("eintr=3");
    ASSERT_NE(handle, nullptr);
    unsigned short config = 1;
    EXPECT_EQ(KrLib_GetConfig(handle, &config), KR_STATUS_OK);
    EXPECT_EQ(config, 0);
    EXPECT_EQ(Queries().size(), 1u);
}

TEST_F(PropertyTest, TheFirmwareRejectsAWrongSizeOrSelector)
{
    _KrDev* handle = OpenCamera();
    ASSERT_NE(handle, nullptr);
    uint8_t block[40] = {};
    // Raw errnos from the double: ENOBUFS for a wrong size on selector 11, ENOENT for selector 13,
    // EBADRQC for this 24-byte set on selector 1.
    EXPECT_EQ(KrLib_Priv_OsDepXuGetProp(handle, 11, 4, block), ENOBUFS);
    EXPECT_EQ(KrLib_Priv_OsDepXuGetProp(handle, 13, 2, block), ENOENT);
    EXPECT_EQ(KrLib_Priv_OsDepXuSetProp(handle, 1, 24, block), EBADRQC);
}

} // namespace
