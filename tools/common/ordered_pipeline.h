// Work on a sequence's items on several threads, handed back in the sequence's order: each worker
// reads the next batch of items (one worker at a time, so batches are read in order), works on it,
// and the calling thread takes the finished items in order. A ring of batches bounds what is in
// flight.
#ifndef KORVAN_TOOLS_ORDERED_PIPELINE_H
#define KORVAN_TOOLS_ORDERED_PIPELINE_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace korvan::tools {

// A pipeline's shape: items per batch and batches in the ring.
struct PipelineShape {
    size_t batch = 4;
    size_t ring = 4;
    size_t Items() const { return batch * ring; }
};

// The shape for `workers` threads, `items` items in all and items of about `itemBytes` each. A
// hand-over between threads costs tens of microseconds (a wake-up on a busy machine), so a batch holds
// about a megabyte of items: few hand-overs for small frames, few frames in memory for large ones; a
// short sequence still gives each worker several batches. Each worker works on one batch while one
// more waits read and the taker hands on another.
inline PipelineShape ShapePipeline(unsigned workers, size_t items, size_t itemBytes)
{
    constexpr size_t kBatchBytes = size_t{1} << 20;
    PipelineShape shape;
    const size_t bySize = kBatchBytes / std::max<size_t>(itemBytes, 1);
    const size_t byCount = items / (4 * static_cast<size_t>(std::max(workers, 1u)));
    shape.batch = std::clamp<size_t>(std::min(bySize, byCount), 4, 32);
    shape.ring = static_cast<size_t>(workers) + 2;
    return shape;
}

// Calls f(i) for i from 0 to count - 1, each on a thread of its own, and waits for them all: the
// workers' handles are set up side by side.
template <typename F>
void RunOnThreads(unsigned count, F f)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([&f, i] { f(i); });
    for (std::thread& thread : threads)
        thread.join();
}

// Runs the pipeline over `items` (shape.Items() of them, each reused once taken):
//   fill(Item&)                  on a worker, in the sequence's order, one call at a time; false
//                                ends the sequence, and that item (it holds how the sequence
//                                ended) is what Run returns
//   work(unsigned worker, Item&) on worker thread `worker` (0 to workers - 1), the items it filled
//   take(Item&)                  the calling thread, in order; false stops everything early
// Returns the item that ended the sequence, or null when take stopped the run. Every thread is
// joined before Run returns.
template <typename Item, typename Fill, typename Work, typename Take>
Item* RunOrderedPipeline(unsigned workers, const PipelineShape& shape, std::vector<Item>& items, Fill fill, Work work,
                         Take take)
{
    // A slot is a batch of items; `filled` of them hold work, and one more ends the sequence when
    // `ends` is set.
    enum class State { Free, Working, Done };
    struct Slot {
        State state = State::Free;
        size_t filled = 0;
        bool ends = false;
    };
    const size_t batch = shape.batch;
    const size_t ring = shape.ring;
    std::vector<Slot> slots(ring);
    std::mutex mutex;                 // guards the slots' states, nextToFill, ended and stop
    std::condition_variable freed;    // a slot became free, or the run stops: for the reading worker
    std::condition_variable finished; // a slot is done: for the taker
    std::mutex reading;               // held by the one worker that fills the next batch
    bool stop = false;
    bool ended = false;
    size_t nextToFill = 0;
    auto item = [&](size_t slot, size_t i) -> Item& { return items[slot * batch + i]; };

    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (unsigned worker = 0; worker < workers; ++worker) {
        pool.emplace_back([&, worker] {
            for (;;) {
                size_t slot = 0;
                size_t filled = 0;
                {
                    // Batches are claimed and filled under `reading`, so in the sequence's order.
                    std::lock_guard read(reading);
                    {
                        std::unique_lock lock(mutex);
                        // The slot at the next index has been taken once it is free: the taker
                        // frees the slots in order.
                        freed.wait(lock, [&] {
                            return stop || ended || slots[nextToFill % ring].state == State::Free;
                        });
                        if (stop || ended)
                            return;
                        slot = nextToFill++ % ring;
                        slots[slot].state = State::Working;
                    }
                    while (filled < batch && fill(item(slot, filled)))
                        ++filled;
                    std::lock_guard lock(mutex);
                    slots[slot].filled = filled;
                    slots[slot].ends = filled < batch;
                    ended = slots[slot].ends;
                }
                for (size_t i = 0; i < filled; ++i)
                    work(worker, item(slot, i));
                {
                    std::lock_guard lock(mutex);
                    slots[slot].state = State::Done;
                }
                finished.notify_one();
            }
        });
    }

    Item* end = nullptr;
    bool goOn = true;
    for (size_t index = 0; goOn && end == nullptr; ++index) {
        const size_t slot = index % ring;
        size_t filled = 0;
        bool ends = false;
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return slots[slot].state == State::Done; });
            filled = slots[slot].filled;
            ends = slots[slot].ends;
        }
        for (size_t i = 0; goOn && i < filled; ++i)
            goOn = take(item(slot, i));
        if (!goOn)
            break; // the slot stays taken: freeing it would let a worker read one more batch for nothing
        if (ends)
            end = &item(slot, filled);
        {
            std::lock_guard lock(mutex);
            slots[slot].state = State::Free;
        }
        freed.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    freed.notify_all();
    for (std::thread& thread : pool)
        thread.join();
    return end;
}

} // namespace korvan::tools

#endif // KORVAN_TOOLS_ORDERED_PIPELINE_H
