// The shared opening of handle operations: null handle, lock, error group, ready check.
#include "core/handle_call.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

namespace {

using korvan::HandleCall;
using korvan::HandleLock;
using korvan::test::MakeReadyHandle;

// Counts lock traffic so the test sees which lock a call holds and that it lets go.
class CountingMutex : public PMutex {
public:
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    int locks = 0;
    int unlocks = 0;
};

TEST(HandleCall, NullHandleGives20WithoutTouchingAnything)
{
    HandleCall call(nullptr, HandleLock::Control);
    EXPECT_TRUE(call.failed());
    EXPECT_EQ(call.status(), KR_STATUS_NULL_POINTER);
}

TEST(HandleCall, NotReadyGives4AfterLockingAndClearingErrors)
{
    auto handle = MakeReadyHandle(0x2301, {.ready = false});
    ASSERT_TRUE(handle);
    CountingMutex counting;
    PMutex* original = handle->decodeLock;
    handle->decodeLock = &counting;
    handle->hostError = 13;
    {
        HandleCall call(handle.get(), HandleLock::Decode);
        EXPECT_EQ(call.status(), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(handle->hostError, 0u);
        EXPECT_EQ(counting.locks, 1);
        EXPECT_EQ(counting.unlocks, 0);
    }
    EXPECT_EQ(counting.unlocks, 1);
    handle->decodeLock = original;
}

TEST(HandleCall, OptionsKeepErrorsAndSkipTheReadyCheck)
{
    auto handle = MakeReadyHandle(0x2301, {.ready = false});
    ASSERT_TRUE(handle);
    handle->hostError = 13;
    HandleCall call(handle.get(), HandleLock::None, {.clearError = false, .needReady = false});
    EXPECT_FALSE(call.failed());
    EXPECT_EQ(handle->hostError, 13u);
}

TEST(HandleCall, ReadyHandleSucceedsAndInvalidateMakesItNotReady)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(HandleCall(handle.get(), HandleLock::File).failed());
    KrLib_Invalidate(handle.get());
    EXPECT_EQ(HandleCall(handle.get(), HandleLock::Control).status(), KR_STATUS_DEVICE_NOT_READY);
}

} // namespace
