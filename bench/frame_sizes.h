// The two frame sizes every per-stage benchmark runs at, and its throughput in pixels.
#ifndef KORVAN_BENCH_FRAME_SIZES_H
#define KORVAN_BENCH_FRAME_SIZES_H

#include <benchmark/benchmark.h>

namespace korvan::bench {

// Arguments width and height: 80 x 60 and 160 x 120.
inline void FrameSizes(benchmark::internal::Benchmark* b)
{
    b->Args({80, 60})->Args({160, 120});
}

inline void SetPixelsPerFrame(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

} // namespace korvan::bench

#endif // KORVAN_BENCH_FRAME_SIZES_H
