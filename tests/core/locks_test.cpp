// The lock classes: time-outs, wake-ups with the caller's mutex held again, no lost notification.
#include <korvan.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A PInProcMutex that records whether it is held, so a test can see the state Wait returns in.
class TrackedMutex : public PMutex {
public:
    void Lock() override
    {
        inner_.Lock();
        held = true;
    }
    void Unlock() override
    {
        held = false;
        inner_.Unlock();
    }
    bool held = false; // read only by the thread that holds the mutex

private:
    PInProcMutex inner_;
};

TEST(InProcCond, ShortTimeoutReturnsFalseWithTheMutexHeld)
{
    TrackedMutex mutex;
    PInProcCond cond;
    mutex.Lock();
    const auto start = Clock::now();
    EXPECT_FALSE(cond.Wait(&mutex, 1));
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    EXPECT_TRUE(mutex.held);
    mutex.Unlock();
}

TEST(InProcCond, TimeoutJustUnderASecondIsWaitedInFull)
{
    TrackedMutex mutex;
    PInProcCond cond;
    mutex.Lock();
    const auto start = Clock::now();
    EXPECT_FALSE(cond.Wait(&mutex, 999));
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(mutex.held);
    mutex.Unlock();
    EXPECT_GE(elapsed, milliseconds(990));
    EXPECT_LT(elapsed, milliseconds(5000));
}

TEST(InProcCond, NotifyWithoutWaitersDoesNothing)
{
    PInProcCond cond;
    cond.NotifyAll();
    TrackedMutex mutex;
    mutex.Lock();
    EXPECT_FALSE(cond.Wait(&mutex, 1)); // the earlier notification is not kept
    mutex.Unlock();
}

// The notifier takes the caller's mutex right after the waiter lets it go and notifies while
// holding it: the waiter must wake (not time out) and own the mutex again. Repeated to give a
// lost notification or a deadlock every chance to show.
TEST(InProcCond, NotificationAfterTheWaiterReleasedTheMutexIsNeverLost)
{
    TrackedMutex mutex;
    PInProcCond cond;
    for (int round = 0; round < 50; ++round) {
        bool flag = false; // guarded by mutex
        mutex.Lock();
        std::thread notifier([&] {
            mutex.Lock();
            flag = true;
            cond.NotifyAll();
            mutex.Unlock();
        });
        bool woken = true;
        while (!flag && woken)
            woken = cond.Wait(&mutex, 5000);
        EXPECT_TRUE(woken) << "round " << round;
        EXPECT_TRUE(mutex.held);
        mutex.Unlock();
        notifier.join();
    }
}

TEST(InProcCond, NotifyAllWakesEveryWaiter)
{
    TrackedMutex mutex;
    PInProcCond cond;
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    bool go = false; // guarded by mutex
    std::thread waiters[3];
    for (auto& t : waiters) {
        t = std::thread([&] {
            mutex.Lock();
            waiting.fetch_add(1);
            bool ok = true;
            while (!go && ok)
                ok = cond.Wait(&mutex, 10000);
            if (ok && mutex.held)
                woken.fetch_add(1);
            mutex.Unlock();
        });
    }
    while (waiting.load() < 3)
        std::this_thread::sleep_for(milliseconds(1));
    mutex.Lock(); // every waiter has counted itself and is inside Wait or about to be
    go = true;
    cond.NotifyAll();
    mutex.Unlock();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
}

} // namespace
