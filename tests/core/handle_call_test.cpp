// The shared opening of handle operations: null handle, lock, error group, ready check.
#include "core/handle_call.h"
#include "support/ready_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using korvan::HandleCall;
using korvan::HandleLock;
using korvan::test::MakeReadyHandle;

// Checks HandleCall, the guard that opens handle operations. On construction it rejects a null
// handle with KR_STATUS_NULL_POINTER. Otherwise it takes the chosen lock for its own lifetime,
// clears hostError and reports KR_STATUS_DEVICE_NOT_READY for a handle that is not ready. Options
// can keep the error and skip the ready check.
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
    // A nonzero value, so that clearing it is visible.
    handle->hostError = 13;
    std::atomic<bool> otherHeldIt{false};
    std::thread other;
    {
        HandleCall call(handle.get(), HandleLock::Decode);
        EXPECT_EQ(call.status(), KR_STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(handle->hostError, 0u);
        // The lock is held for the call's scope: another thread gets it only afterwards.
        other = std::thread([&] {
            korvan::ScopedLock lock(handle->decodeLock);
            otherHeldIt = true;
        });
        // The other thread gets 20 ms to take decodeLock; had the call not held it, the flag would
        // be set by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherHeldIt.load());
    }
    // Leaving the block destroys call and releases decodeLock, so the thread can finish and the
    // join returns.
    other.join();
    EXPECT_TRUE(otherHeldIt.load());
}

TEST(HandleCall, OptionsKeepErrorsAndSkipTheReadyCheck)
{
    auto handle = MakeReadyHandle(0x2301, {.ready = false});
    ASSERT_TRUE(handle);
    handle->hostError = 13;
    // HandleLock::None takes no lock, and with both options off even a not-ready handle passes.
    HandleCall call(handle.get(), HandleLock::None, {.clearError = false, .needReady = false});
    EXPECT_FALSE(call.failed());
    EXPECT_EQ(handle->hostError, 13u);
}

TEST(HandleCall, ReadyHandleSucceedsAndInvalidateMakesItNotReady)
{
    auto handle = MakeReadyHandle(0x2301);
    ASSERT_TRUE(handle);
    // The temporary guard is destroyed at the end of the statement, so its lock is released before
    // the next call takes another.
    EXPECT_FALSE(HandleCall(handle.get(), HandleLock::File).failed());
    // Invalidate clears ready, so the next guard fails its ready check.
    KrLib_Invalidate(handle.get());
    EXPECT_EQ(HandleCall(handle.get(), HandleLock::Control).status(), KR_STATUS_DEVICE_NOT_READY);
}

} // namespace
