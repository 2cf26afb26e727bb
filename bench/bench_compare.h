// Pairs of benchmarks to compare: after the run, the time of each of ours is printed as a ratio to its
// reference (for example an OpenCV analogue) measured in the same run.
#ifndef KORVAN_BENCH_BENCH_COMPARE_H
#define KORVAN_BENCH_BENCH_COMPARE_H

namespace korvan::bench {

// `ours` and `reference` are benchmark names without their arguments; runs are paired by arguments
// ("BM_A/160/120" with "BM_B/160/120").
int CompareWith(const char* ours, const char* reference);

} // namespace korvan::bench

#define KORVAN_BENCH_CONCAT2(a, b) a##b
#define KORVAN_BENCH_CONCAT(a, b) KORVAN_BENCH_CONCAT2(a, b)
#define KORVAN_BENCH_COMPARE(ours, reference)                                                                  \
    [[maybe_unused]] static const int KORVAN_BENCH_CONCAT(korvanCompare_, __LINE__) =                          \
        ::korvan::bench::CompareWith(#ours, #reference)

#endif // KORVAN_BENCH_BENCH_COMPARE_H
