// Work on a sequence's items on several threads, handed back in the sequence's order: one reader
// fills batches of items in order, each worker takes the next filled batch, and the calling thread
// takes the finished items in order. A ring of batches bounds what is in flight.
#ifndef KORVAN_TOOLS_ORDERED_PIPELINE_H
#define KORVAN_TOOLS_ORDERED_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace korvan::tools {

// Items go through the pipeline in batches of this many: one hand-over between threads costs about
// as much as decoding a small frame.
constexpr size_t kPipelineBatch = 4;

// How many items the ring holds for `workers` threads: each worker works on one batch while the
// next waits filled and the taker hands on another.
inline size_t PipelineItems(unsigned workers)
{
    return (static_cast<size_t>(workers) + 2) * kPipelineBatch;
}

// Runs the pipeline over `items` (PipelineItems(workers) of them, each reused once taken):
//   fill(Item&)                  reader thread, in order; false ends the sequence, and that item
//                                (it holds how the sequence ended) is what Run returns
//   work(unsigned worker, Item&) on worker thread `worker` (0 to workers - 1), any item
//   take(Item&)                  the calling thread, in order; false stops everything early
// Returns the item that ended the sequence, or null when take stopped the run. Every thread is
// joined before Run returns.
template <typename Item, typename Fill, typename Work, typename Take>
Item* RunOrderedPipeline(unsigned workers, std::vector<Item>& items, Fill fill, Work work, Take take)
{
    // A slot is a batch of items; `filled` of them hold work, and one more ends the sequence when
    // `ends` is set.
    enum class State { Free, Filled, Working, Done };
    struct Slot {
        State state = State::Free;
        size_t filled = 0;
        bool ends = false;
    };
    const size_t ring = items.size() / kPipelineBatch;
    std::vector<Slot> slots(ring);
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    size_t nextToWork = 0;
    auto item = [&](size_t slot, size_t i) -> Item& { return items[slot * kPipelineBatch + i]; };

    std::thread reader([&] {
        for (size_t index = 0;; ++index) {
            const size_t slot = index % ring;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || slots[slot].state == State::Free; });
                if (stop)
                    return;
            }
            size_t filled = 0;
            while (filled < kPipelineBatch && fill(item(slot, filled)))
                ++filled;
            const bool ends = filled < kPipelineBatch;
            {
                std::lock_guard lock(mutex);
                slots[slot] = Slot{State::Filled, filled, ends};
            }
            changed.notify_all();
            if (ends)
                return;
        }
    });

    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (unsigned worker = 0; worker < workers; ++worker) {
        pool.emplace_back([&, worker] {
            for (;;) {
                size_t slot = 0;
                {
                    std::unique_lock lock(mutex);
                    // A filled slot at the next index to work holds that index: the reader fills
                    // in order and cannot lap a slot that has not been taken.
                    changed.wait(lock, [&] { return stop || slots[nextToWork % ring].state == State::Filled; });
                    if (stop)
                        return;
                    slot = nextToWork++ % ring;
                    slots[slot].state = State::Working;
                }
                for (size_t i = 0; i < slots[slot].filled; ++i)
                    work(worker, item(slot, i));
                const bool ends = slots[slot].ends;
                {
                    std::lock_guard lock(mutex);
                    slots[slot].state = State::Done;
                }
                changed.notify_all();
                if (ends)
                    return; // nothing follows the last batch
            }
        });
    }

    Item* end = nullptr;
    bool goOn = true;
    for (size_t index = 0; goOn && end == nullptr; ++index) {
        const size_t slot = index % ring;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slots[slot].state == State::Done; });
        }
        for (size_t i = 0; goOn && i < slots[slot].filled; ++i)
            goOn = take(item(slot, i));
        if (goOn && slots[slot].ends)
            end = &item(slot, slots[slot].filled);
        {
            std::lock_guard lock(mutex);
            slots[slot].state = State::Free;
        }
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    reader.join();
    for (std::thread& thread : pool)
        thread.join();
    return end;
}

} // namespace korvan::tools

#endif // KORVAN_TOOLS_ORDERED_PIPELINE_H
