// MovingAvg: the newest value while filling, the mean of the last n once full.
#include <korvan.h>

#include <gtest/gtest.h>

namespace {

TEST(MovingAvg, AnswersNewestWhileFillingThenMeanOfTheWindow)
{
    MovingAvg avg(16);
    EXPECT_EQ(avg.Get(), 0.0);
    avg.Put(300.5);
    EXPECT_EQ(avg.Get(), 300.5);

    MovingAvg counting(16);
    for (int v = 1; v <= 15; ++v)
        counting.Put(v);
    EXPECT_EQ(counting.Get(), 15.0);
    counting.Put(16.0);
    EXPECT_EQ(counting.Get(), 8.5);
    counting.Put(17.0); // overwrites the oldest, 1.0
    EXPECT_EQ(counting.Get(), 9.5);
    for (int v = 18; v <= 40; ++v)
        counting.Put(v);
    EXPECT_EQ(counting.Get(), 32.5); // mean of 25..40 after wrapping more than once
}

TEST(MovingAvg, InitOnDefaultObjectAndWindowOfOne)
{
    MovingAvg avg;
    avg.Init(1);
    avg.Put(4.0);
    EXPECT_EQ(avg.Get(), 4.0);
    avg.Put(6.0);
    EXPECT_EQ(avg.Get(), 6.0);
}

// A second Init starts a fresh window of the new length (no stale slot beyond its end).
TEST(MovingAvg, SecondInitStartsAFreshWindow)
{
    MovingAvg avg(16);
    for (int v = 1; v <= 20; ++v)
        avg.Put(v);
    avg.Init(4);
    EXPECT_EQ(avg.Get(), 0.0);
    for (int v = 1; v <= 5; ++v)
        avg.Put(v);
    EXPECT_EQ(avg.Get(), 3.5);
}

TEST(MovingAvg, WithoutStorageIgnoresValues)
{
    MovingAvg empty;
    empty.Put(5.0);
    EXPECT_EQ(empty.Get(), 0.0);
    MovingAvg zero(0);
    zero.Put(5.0);
    EXPECT_EQ(zero.Get(), 0.0);
}

} // namespace
