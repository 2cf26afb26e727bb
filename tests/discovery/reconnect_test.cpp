// Reconnecting a camera against the camera double: the reconnect request, the wait for the device
// file, and the handle it leaves behind.
#include "core/device.h"
#include "double/double_fixture.h"

#include <cerrno>
#include <chrono>

namespace {

using korvan::testing::CameraDouble;
using korvan::testing::DoubleTest;
using Clock = std::chrono::steady_clock;

class ReconnectTest : public DoubleTest {
protected:
    _KrDev* OpenCamera(const std::string& extra)
    {
        // Configuration word 1 lets a later reopen show that the double kept the word without the
        // reconnect bit.
        CameraDouble::Configure("camera=0 config=0x0001 " + extra);
        _KrDev* handle = Open("/dev/video0");
        // Clearing the log after the open leaves Queries() holding only what the reconnect itself
        // sends.
        CameraDouble::ClearLog();
        return handle;
    }
};

TEST_F(ReconnectTest, WaitsForTheCameraToComeBack)
{
    _KrDev* handle = OpenCamera("reconnect_delay=2500");
    ASSERT_NE(handle, nullptr);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(KrLib_Reconnect(handle), KR_STATUS_OK);
    // Reconnect blocks until the device file is back, so at least the 2500 ms delay passes.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2500));

    // The current word went back with the reconnect bit.
    std::vector<korvan_double_xu_record> queries = Queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].selector, 11);
    EXPECT_EQ(queries[0].query, 0x81);
    EXPECT_EQ(queries[1].selector, 11);
    EXPECT_EQ(queries[1].query, 0x01);
    // The write carries 0x8001 little-endian: the current word 0x0001 with bit 15 set.
    EXPECT_EQ(Bytes(queries[1]), (std::vector<uint8_t>{0x01, 0x80}));

    // The old handle is done with; the camera opens afresh.
    EXPECT_EQ(KrLib_IsRealDevice(handle), 0u);
    EXPECT_EQ(handle->sessionState.load(), KrSessionState::Idle);
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_DEVICE_NOT_READY);
    // The old handle closed its descriptor.
    EXPECT_EQ(CameraDouble::Status(0).openFds, 0u);
    _KrDev* again = Open("/dev/video0");
    ASSERT_NE(again, nullptr);
    unsigned short config = 0;
    EXPECT_EQ(KrLib_GetConfig(again, &config), KR_STATUS_OK);
    // The word reads back as 0x0001, since the double stores it without the reconnect bit.
    EXPECT_EQ(config, 0x0001);
}

TEST_F(ReconnectTest, GivesUpWhenTheCameraStaysAway)
{
    _KrDev* handle = OpenCamera("reconnect_delay=never");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_Reconnect(handle), KR_STATUS_DEVICE_NOT_FOUND);
    EXPECT_EQ(KrLib_IsRealDevice(handle), 0u);
    EXPECT_EQ(KrLib_CommandRun(handle, 0x0100, 0x01), KR_STATUS_DEVICE_NOT_READY);
}

TEST_F(ReconnectTest, AnUnreadableConfigurationWordEndsItAtOnce)
{
    // Reading selector 11, the configuration word, fails with EIO.
    _KrDev* handle = OpenCamera("fail=11:EIO");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KrLib_Reconnect(handle), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle), static_cast<unsigned>(EIO));
    EXPECT_EQ(handle->ready.load(), 0u);
    EXPECT_EQ(handle->sessionState.load(), KrSessionState::Idle);
    // The one logged query is the failed read; no write follows.
    EXPECT_EQ(Queries().size(), 1u) << "nothing is written";
    // The camera stays plugged in, since no reconnect request reached it.
    EXPECT_TRUE(CameraDouble::Status(0).present);
}

} // namespace
