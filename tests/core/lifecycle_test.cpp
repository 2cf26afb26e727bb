// Handle creation defaults, release of everything the record owns, invalidation and the ID check.
#include "core/internal.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using korvan::test::HandlePtr;
using korvan::test::MakeReadyHandle;

// Covers the handle lifecycle: what KrLib_CreateWithoutConnect leaves in a fresh record and what
// release frees, closes and flushes. It also covers what invalidation leaves readable and which
// IDs KrLib_Priv_CheckID accepts. Create wraps the new handle in a HandlePtr, and resetting that
// pointer is how these tests release a handle. The leak test instead calls KrLib_Release itself on
// a raw pointer.
HandlePtr Create()
{
    _KrDev* raw = nullptr;
    // EXPECT rather than ASSERT, since gtest's ASSERT only returns from void functions; on failure
    // raw stays null and the caller's ASSERT_TRUE stops the test.
    EXPECT_EQ(KrLib_CreateWithoutConnect(&raw), KR_STATUS_OK);
    return HandlePtr(raw);
}

TEST(Lifecycle, FreshHandleHasTheCreationDefaults)
{
    HandlePtr handle = Create();
    ASSERT_TRUE(handle);
    const _KrDev& h = *handle;
    EXPECT_FALSE(h.deviceFd.valid());
    EXPECT_EQ(h.ready.load(), 0u);
    EXPECT_EQ(h.commandPollMs, 20u);
    EXPECT_EQ(h.noiseFilter, 1u);
    EXPECT_EQ(h.noiseFilterThreshold, 50u);
    EXPECT_EQ(h.decodeRangeLow, 28914);
    EXPECT_EQ(h.decodeRangeHigh, 32114);
    EXPECT_EQ(h.agcRangeLow, 0);
    EXPECT_EQ(h.agcRangeHigh, 70315);
    EXPECT_EQ(h.refTempEnabled, 1u);
    EXPECT_EQ(h.rgbOrder, 1u);
    EXPECT_EQ(h.readSpeed, 1.0);
    // Zeroed: no geometry, no buffers, no converter, an empty error group.
    EXPECT_EQ(h.width, 0u);
    EXPECT_EQ(h.frameBytes, 0u);
    EXPECT_FALSE(h.tempTable);
    EXPECT_FALSE(h.levelBuffer);
    EXPECT_EQ(h.tempConverter, nullptr);
    EXPECT_EQ(h.hostError, 0u);
    EXPECT_EQ(h.upsideDown, 0u);
    EXPECT_EQ(h.colorizeByRaw, 0u);
    EXPECT_FALSE(h.fileStream);
    // No device file is open yet; once one is set, as in the test below, the answer becomes 1.
    EXPECT_EQ(KrLib_IsRealDevice(handle.get()), 0u);
}

TEST(Lifecycle, CreateRejectsNullOutParameter)
{
    EXPECT_EQ(KrLib_CreateWithoutConnect(nullptr), KR_STATUS_NULL_POINTER);
}

TEST(Lifecycle, NullHandlesAreIgnored)
{
    KrLib_Release(nullptr);
    KrLib_Invalidate(nullptr);
    KrLib_ReleaseArray(nullptr);
    EXPECT_EQ(KrLib_IsRealDevice(nullptr), 0u);
}

template <typename T>
void GiveBuffer(korvan::MallocArray<T>& field)
{
    // The size is arbitrary; a buffer only has to exist so that the leak check notices if release
    // misses it.
    field = korvan::AllocateArray<T>(64);
}

// The sanitizer build's leak check is the judge here: every owned buffer and object must go.
TEST(Lifecycle, ReleaseFreesEverythingTheRecordOwns)
{
    _KrDev* handle = nullptr;
    ASSERT_EQ(KrLib_CreateWithoutConnect(&handle), KR_STATUS_OK);
    handle->deviceInfo.vendorId = KORVAN_VENDOR_ID;
    handle->deviceInfo.productId = 0x2320; // type D: the six reference averages get storage
    KrLib_Priv_SetFrameSpecByVIDPID(handle);
    KrLib_Priv_SetFrameSpecByVIDPID(handle); // applying the table twice must not leak either
    GiveBuffer(handle->tempTable);
    GiveBuffer(handle->timeBasedTable);
    GiveBuffer(handle->circumferenceTable);
    GiveBuffer(handle->correctedFrame);
    GiveBuffer(handle->tempBuf2);
    GiveBuffer(handle->subtractionTable);
    GiveBuffer(handle->reflectAccum);
    GiveBuffer(handle->reflectCorrData);
    handle->windowFpaAvg = std::make_unique<MovingAvg>(16);
    handle->undistortion = std::make_unique<Undistortion>();
    // Released by hand with no HandlePtr; any of the buffers or objects above that release skips
    // shows up as a leak.
    KrLib_Release(handle);
}

TEST(Lifecycle, ReleaseClosesTheDeviceFile)
{
    HandlePtr handle = Create();
    ASSERT_TRUE(handle);
    // /dev/null gives a real descriptor with nothing behind it, and O_CLOEXEC keeps it out of any
    // child process.
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    handle->deviceFd.reset(fd);
    EXPECT_EQ(KrLib_IsRealDevice(handle.get()), 1u);
    handle.reset();
    // F_GETFD fails with -1 on a descriptor that is no longer open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed
}

// The operating-system halves of creation and release stay exported for programs linked against
// earlier releases: release closes the device file and leaves none, creation leaves none.
TEST(Lifecycle, OsDepHalvesLeaveTheHandleWithoutADeviceFile)
{
    HandlePtr handle = Create();
    ASSERT_TRUE(handle);
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    handle->deviceFd.reset(fd);
    KrLib_Priv_OsDepRelease(handle.get());
    EXPECT_EQ(KrLib_IsRealDevice(handle.get()), 0u);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed
    KrLib_Priv_OsDepRelease(handle.get()); // nothing left to close
    KrLib_Priv_OsDepCreateWithoutConnect(handle.get());
    EXPECT_EQ(KrLib_IsRealDevice(handle.get()), 0u);
    // Both halves ignore a null handle.
    KrLib_Priv_OsDepRelease(nullptr);
    KrLib_Priv_OsDepCreateWithoutConnect(nullptr);
}

TEST(Lifecycle, ReleaseClosesAnOpenRecordingStreamAndFlushesIt)
{
    // mkstemp creates a unique file; its descriptor is closed at once because only the name is
    // needed for fopen.
    char path[] = "/tmp/korvan_release_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    HandlePtr handle = Create();
    ASSERT_TRUE(handle);
    handle->fileStream.reset(std::fopen(path, "wb"));
    ASSERT_NE(handle->fileStream.get(), nullptr);
    std::fputs("FRAME\n", handle->fileStream.get()); // still in the stream's buffer
    // Release must close the stream, which flushes the buffered line; if the stream were only
    // dropped, the file would stay empty.
    handle.reset();

    std::FILE* in = std::fopen(path, "rb");
    ASSERT_NE(in, nullptr);
    char text[16] = {};
    // Six bytes: "FRAME" and the newline.
    EXPECT_EQ(std::fread(text, 1, sizeof(text), in), 6u);
    std::fclose(in);
    unlink(path);
    EXPECT_STREQ(text, "FRAME\n");
}

TEST(Lifecycle, InvalidateClearsReadyOnlyAndGettersStillAnswer)
{
    auto handle = MakeReadyHandle(0x2302);
    ASSERT_TRUE(handle);
    KrLib_Invalidate(handle.get());
    // Only ready changes; the getters below do not check readiness and still return the model's
    // values.
    EXPECT_EQ(handle->ready.load(), 0u);
    EXPECT_EQ(KrLib_GetProductID(handle.get()), 0x2302);
    EXPECT_EQ(KrLib_GetFrameWidth(handle.get()), 160);
}

TEST(Lifecycle, CheckIdAcceptsOnlyTheFamilyOfTheMakerVendor)
{
    struct Case {
        int vendorId;
        int productId;
        int accepted;
    };
    // The accepted cases bracket the family 0x2300 to 0x23FF: 0x22FF and 0x2400 lie just outside
    // it, and another vendor or vendor 0 is refused.
    const Case cases[] = {
        {KORVAN_VENDOR_ID, 0x2300, 1},  {KORVAN_VENDOR_ID, 0x23FF, 1}, {KORVAN_VENDOR_ID, 0x2320, 1},
        {KORVAN_VENDOR_ID, 0x12301, 1}, // bits above 15 are not looked at
        {KORVAN_VENDOR_ID, 0x2400, 0},  {KORVAN_VENDOR_ID, 0x22FF, 0}, {KORVAN_VENDOR_ID, 0x0023, 0},
        {KORVAN_VENDOR_ID + 1, 0x2301, 0}, {0, 0x2301, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KrLib_Priv_CheckID(c.vendorId, c.productId), c.accepted) << std::hex << c.vendorId << " " << c.productId;
}

} // namespace
