// Sleep: resumes after a signal for the full time, and the endless form ends on a signal.
#include "core/internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<int> g_signals{0};

void CountSignal(int)
{
    g_signals.fetch_add(1);
}

// Installs a SIGUSR1 handler without SA_RESTART, so a blocking call sees EINTR.
class SleepWithSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
        g_signals = 0;
    }
    void TearDown() override { sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

TEST(Sleep, ZeroReturnsAtOnce)
{
    const auto start = Clock::now();
    KrLib_Priv_Sleep(0);
    EXPECT_LT(Clock::now() - start, milliseconds(500));
}

TEST_F(SleepWithSignals, FullTimeEvenWhenASignalArrivesMidway)
{
    const pthread_t sleeper = pthread_self();
    const auto start = Clock::now();
    std::thread sender([sleeper] {
        std::this_thread::sleep_for(milliseconds(300));
        pthread_kill(sleeper, SIGUSR1);
    });
    KrLib_Priv_Sleep(1500);
    const auto elapsed = Clock::now() - start;
    sender.join();
    EXPECT_EQ(g_signals.load(), 1);
    EXPECT_GE(elapsed, milliseconds(1500));
    EXPECT_LT(elapsed, milliseconds(10000));
}

TEST_F(SleepWithSignals, EndlessSleepEndsWhenASignalArrives)
{
    const pthread_t sleeper = pthread_self();
    std::atomic<bool> awake{false};
    // Keeps signalling until the sleeper is back, so a signal sent before it blocked is no problem.
    std::thread sender([sleeper, &awake] {
        while (!awake.load()) {
            std::this_thread::sleep_for(milliseconds(50));
            if (!awake.load())
                pthread_kill(sleeper, SIGUSR1);
        }
    });
    KrLib_Priv_Sleep(0xFFFFFFFFu);
    awake = true;
    sender.join();
    EXPECT_GE(g_signals.load(), 1);
}

} // namespace
