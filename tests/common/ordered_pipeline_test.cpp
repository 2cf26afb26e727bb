// The tools' ordered pipeline: every item read once in order, worked on by the workers, taken back in
// order; the end of the sequence and an early stop reach the caller, and nothing is left running.
#include "ordered_pipeline.h"
#include "thread_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using korvan::tools::PipelineShape;
using korvan::tools::RunOrderedPipeline;
using korvan::tools::ShapePipeline;

struct Item {
    size_t index = 0;
    size_t square = 0;
    unsigned worker = 0;
    bool end = false;
};

struct Case {
    unsigned workers;
    size_t batch;
    size_t ring;
    size_t items;  // in the sequence
    size_t stopAt; // take refuses this item (past the end: never)
};

TEST(OrderedPipeline, TakesEveryItemInOrderAndEndsOrStopsAsTold)
{
    const Case cases[] = {
        {1, 4, 3, 0, 99},       // empty: the first item read ends it
        {2, 4, 4, 8, 99},       // ends on a batch's edge: an empty last batch
        {3, 4, 5, 103, 999},    // more threads than cores, a short last batch
        {2, 32, 4, 1000, 9999}, // large batches, the ring laps many times
        {4, 5, 6, 500, 137},    // stopped in the middle of a batch
        {2, 4, 4, 50, 0},       // stopped at the first item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, batch " << c.batch << ", " << c.items
                                        << " items, stop at " << c.stopAt);
        const PipelineShape shape{c.batch, c.ring};
        std::vector<Item> items(shape.Items());
        size_t read = 0;
        auto fill = [&](Item& item) {
            item.index = read;
            item.end = read == c.items;
            if (item.end)
                return false;
            ++read;
            return true;
        };
        std::atomic<size_t> worked{0};
        auto work = [&](unsigned worker, Item& item) {
            // Uneven work, so batches finish out of order.
            if (item.index % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            item.square = item.index * item.index;
            item.worker = worker;
            ++worked;
        };
        std::vector<size_t> taken;
        std::set<unsigned> workers;
        bool wellWorked = true;
        auto take = [&](Item& item) {
            if (item.index == c.stopAt)
                return false;
            wellWorked = wellWorked && item.square == item.index * item.index && item.worker < c.workers;
            workers.insert(item.worker);
            taken.push_back(item.index);
            return true;
        };
        const Item* end = RunOrderedPipeline(c.workers, shape, items, fill, work, take);

        const size_t expected = std::min(c.items, c.stopAt);
        ASSERT_EQ(taken.size(), expected);
        for (size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], i);
        EXPECT_TRUE(wellWorked);
        if (c.stopAt < c.items) {
            EXPECT_EQ(end, nullptr);
        } else {
            ASSERT_NE(end, nullptr);
            EXPECT_TRUE(end->end);
            EXPECT_EQ(end->index, c.items);
            EXPECT_EQ(worked.load(), c.items);
        }
        // Never more read ahead than the ring holds.
        EXPECT_LE(read, expected + shape.Items());
        if (c.items >= 100 && c.stopAt > c.items && c.workers > 1) {
            EXPECT_GT(workers.size(), 1u) << "one worker did everything";
        }
    }
}

TEST(OrderedPipeline, ShapesBatchesByItemSizeAndSequenceLength)
{
    struct ShapeCase {
        unsigned workers;
        size_t items;
        size_t itemBytes;
        size_t batch;
    };
    const ShapeCase cases[] = {
        {2, 3000, 38400, 27},    // small frames: about a megabyte a batch
        {2, 3000, 100, 32},      // tiny items: capped
        {2, 3000, 2000000, 4},   // large pictures: the smallest batch
        {3, 40, 38400, 4},       // a short recording still gives each worker several batches
        {2, 400, 38400, 27},
        {2, 200, 38400, 25},
    };
    for (const ShapeCase& c : cases) {
        const PipelineShape shape = ShapePipeline(c.workers, c.items, c.itemBytes);
        EXPECT_EQ(shape.batch, c.batch) << c.workers << " " << c.items << " " << c.itemBytes;
        EXPECT_EQ(shape.ring, c.workers + 2u);
    }
}

TEST(ThreadCount, DefaultGivesShortRecordingsFewerThreads)
{
    using korvan::tools::ThreadsForFrames;
    // (threads, asked on the command line, frames) -> threads used
    EXPECT_EQ(ThreadsForFrames(3, true, 10), 3u);
    EXPECT_EQ(ThreadsForFrames(8, false, 10), 1u);
    EXPECT_EQ(ThreadsForFrames(8, false, 0), 1u);
    EXPECT_EQ(ThreadsForFrames(8, false, 2 * korvan::tools::kFramesPerThread), 2u);
    EXPECT_EQ(ThreadsForFrames(2, false, 3000), 2u);
    EXPECT_EQ(ThreadsForFrames(1, false, 3000), 1u);
}

} // namespace
