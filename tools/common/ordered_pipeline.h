// Work on a sequence's items on several threads, handed back in the sequence's order: one reader
// fills the items in order, each worker takes the next filled one, and the calling thread takes the
// finished ones in order. A ring of slots bounds what is in flight.
#ifndef KORVAN_TOOLS_ORDERED_PIPELINE_H
#define KORVAN_TOOLS_ORDERED_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace korvan::tools {

// How many slots the ring gets for `workers` threads: each worker may hold one item while the
// next waits filled and the taker lags one behind.
inline size_t PipelineSlots(unsigned workers)
{
    return static_cast<size_t>(workers) * 2 + 2;
}

// Runs the pipeline over `slots` (at least workers + 1 of them; each item is reused once taken):
//   fill(Item&)                  reader thread, in order; false ends the sequence, and that slot
//                                (it holds how the sequence ended) is what Run returns
//   work(unsigned worker, Item&) on worker thread `worker` (0 to workers - 1), any item
//   take(Item&)                  the calling thread, in order; false stops everything early
// Returns the slot of the end of the sequence, or null when take stopped the run. Every thread is
// joined before Run returns.
template <typename Item, typename Fill, typename Work, typename Take>
Item* RunOrderedPipeline(unsigned workers, std::vector<Item>& slots, Fill fill, Work work, Take take)
{
    enum class Slot { Free, Filled, Working, Done, End };
    const size_t ring = slots.size();
    std::vector<Slot> state(ring, Slot::Free);
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    size_t nextToWork = 0;

    std::thread reader([&] {
        for (size_t index = 0;; ++index) {
            Item& item = slots[index % ring];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || state[index % ring] == Slot::Free; });
                if (stop)
                    return;
            }
            const bool more = fill(item);
            {
                std::lock_guard lock(mutex);
                state[index % ring] = more ? Slot::Filled : Slot::End;
            }
            changed.notify_all();
            if (!more)
                return;
        }
    });

    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (unsigned worker = 0; worker < workers; ++worker) {
        pool.emplace_back([&, worker] {
            for (;;) {
                size_t index = 0;
                {
                    std::unique_lock lock(mutex);
                    // A filled slot at the next index to work holds that index: the reader fills
                    // in order and cannot lap a slot that has not been taken.
                    changed.wait(lock, [&] {
                        const Slot s = state[nextToWork % ring];
                        return stop || s == Slot::Filled || s == Slot::End;
                    });
                    if (stop || state[nextToWork % ring] == Slot::End)
                        return;
                    index = nextToWork++;
                    state[index % ring] = Slot::Working;
                }
                work(worker, slots[index % ring]);
                {
                    std::lock_guard lock(mutex);
                    state[index % ring] = Slot::Done;
                }
                changed.notify_all();
            }
        });
    }

    Item* end = nullptr;
    for (size_t index = 0;; ++index) {
        Slot s = Slot::Free;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                s = state[index % ring];
                return s == Slot::Done || s == Slot::End;
            });
        }
        if (s == Slot::End) {
            end = &slots[index % ring];
            break;
        }
        const bool goOn = take(slots[index % ring]);
        {
            std::lock_guard lock(mutex);
            state[index % ring] = Slot::Free;
        }
        changed.notify_all();
        if (!goOn)
            break;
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
