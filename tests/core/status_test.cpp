// Status messages and the handle's error group.
#include "core/internal.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using korvan::test::MakeReadyHandle;

TEST(StatusMessage, EveryCodeHasItsOwnTextAndOthersAreUnknown)
{
    // The codes that must each have a text; gaps among them, such as 8, 9, 12, 14 and 19, are
    // probed below and must read "unknown".
    const unsigned int known[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 13, 20, 21, 22, 23, 24, 25};
    // Each distinct text is stored once, so the size check below compares the count of distinct
    // texts with the 17 known codes.
    std::set<std::string> texts;
    for (unsigned int code : known) {
        const std::string text = KrLib_GetErrorMessage(code);
        EXPECT_NE(text, "unknown") << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(known)); // no two codes share a text

    EXPECT_STREQ(KrLib_GetErrorMessage(KR_STATUS_V4L2_ERROR), "V4L2 error");
    EXPECT_STREQ(KrLib_GetErrorMessage(KR_STATUS_FIRMWARE_ERROR), "firmware error");
    EXPECT_STREQ(KrLib_GetErrorMessage(KR_STATUS_FILE_IO_ERROR), "file I/O error");
    // Probes the gaps between known codes, the two codes just past the last one, and the largest
    // unsigned value.
    for (unsigned int code : {8u, 9u, 12u, 14u, 19u, 26u, 27u, 0xFFFFFFFFu})
        EXPECT_STREQ(KrLib_GetErrorMessage(code), "unknown") << code;
}

TEST(ErrorGroup, GettersReadZeroForNullHandle)
{
    // A null handle reads as zero in every group instead of failing.
    EXPECT_EQ(KrLib_GetHostError(nullptr), 0u);
    EXPECT_EQ(KrLib_GetFirmwareError(nullptr), 0u);
    EXPECT_EQ(KrLib_GetSensorError(nullptr), 0);
    KrLib_Priv_ClearError(nullptr); // must not crash
}

TEST(ErrorGroup, HostErrorBecomesStatus13AndZeroClearsIt)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    // Host error 19 is kept on the handle, and the status returned is KR_STATUS_V4L2_ERROR, code
    // 13.
    EXPECT_EQ(KrLib_Priv_HostErrorToStatus(handle.get(), 19), KR_STATUS_V4L2_ERROR);
    EXPECT_EQ(KrLib_GetHostError(handle.get()), 19u);
    // Converting zero returns OK and also resets the stored host error to zero.
    EXPECT_EQ(KrLib_Priv_HostErrorToStatus(handle.get(), 0), KR_STATUS_OK);
    EXPECT_EQ(KrLib_GetHostError(handle.get()), 0u);
}

TEST(ErrorGroup, CodesReadBackWithTheirSignednessAndClearTogether)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    handle->hostError = 5;
    // The same byte 0xFE must read back as -2 through the signed sensor getter and as 254 through
    // the firmware getter.
    handle->sensorError = static_cast<int8_t>(0xFE);
    handle->firmwareError = 0xFE;
    EXPECT_EQ(KrLib_GetSensorError(handle.get()), -2);
    EXPECT_EQ(KrLib_GetFirmwareError(handle.get()), 254);

    // One call clears all three codes at once.
    KrLib_Priv_ClearError(handle.get());
    EXPECT_EQ(KrLib_GetHostError(handle.get()), 0u);
    EXPECT_EQ(KrLib_GetSensorError(handle.get()), 0);
    EXPECT_EQ(KrLib_GetFirmwareError(handle.get()), 0u);
}

} // namespace
