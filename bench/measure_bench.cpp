// Cost per frame of the measurement and radiometric work: full-frame region statistics (with the
// median) beside OpenCV's mean, deviation, minimum and maximum; the radiometric step beside one plain
// 16-bit table lookup pass over the frame.
#include "bench_compare.h"
#include "bench_scene.h"
#include "frame_sizes.h"
#include "decode/radiometry.h"

#include <benchmark/benchmark.h>

#include <vector>

#ifdef KORVAN_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using korvan::bench::FrameSizes;
using korvan::bench::MakeHandle;
using korvan::bench::Scene;
using korvan::bench::SetPixelsPerFrame;
using korvan::bench::TypeBProduct;

// Pixel count, minimum and maximum with their positions, mean, deviation, median and the 95th percentile.
void BM_RegionStatsFullFrame(benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    const std::vector<uint16_t> table = Scene(width, height);
    KrRegion all{};
    all.kind = KR_REGION_RECTANGLE;
    all.count = 2;
    all.x[1] = static_cast<int>(width) - 1;
    all.y[1] = static_cast<int>(height) - 1;
    const double percentile = 95;
    double kelvin = 0;
    KrRegionStats stats{};
    for (auto _ : state) {
        KrLib_MeasureTableRegion(table.data(), width, height, 100, &all, &percentile, 1, &kelvin, &stats);
        benchmark::DoNotOptimize(stats);
        benchmark::DoNotOptimize(kelvin);
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_RegionStatsFullFrame)->Apply(FrameSizes);

// The radiometric step of the decode, its word map built (emissivity 0.95, reflected 293.15 K).
void BM_RadiometricStep(benchmark::State& state)
{
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    std::vector<uint16_t> table = Scene(handle->width, handle->height);
    KrLib_SetEmissivity(handle.get(), 0.95);
    korvan::RadiometricStep(handle.get(), table.data()); // builds the tables
    for (auto _ : state) {
        korvan::RadiometricStep(handle.get(), table.data());
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_RadiometricStep)->Apply(FrameSizes);

// The floor of any per-pixel correction by table: every word replaced by its entry in a 16-bit table.
void BM_WordLookupPass(benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    std::vector<uint16_t> table = Scene(width, height);
    std::vector<uint16_t> lookup(65536);
    for (uint32_t w = 0; w < lookup.size(); ++w)
        lookup[w] = static_cast<uint16_t>(w + (w < 65535 ? 1 : 0) - (w > 40000 ? 2 : 0));
    for (auto _ : state) {
        uint16_t* words = table.data();
        const size_t n = table.size();
        for (size_t i = 0; i < n; ++i)
            words[i] = lookup[words[i]];
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_WordLookupPass)->Apply(FrameSizes);
KORVAN_BENCH_COMPARE(BM_RadiometricStep, BM_WordLookupPass);

#ifdef KORVAN_BENCH_WITH_OPENCV

// Mean and standard deviation, then minimum and maximum with their places, on one thread.
void BM_CvMeanStdDevMinMaxLoc(benchmark::State& state)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    std::vector<uint16_t> storage = Scene(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)));
    const cv::Mat src(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), CV_16UC1, storage.data());
    cv::Scalar mean, deviation;
    double minimum = 0, maximum = 0;
    cv::Point minAt, maxAt;
    for (auto _ : state) {
        cv::meanStdDev(src, mean, deviation);
        cv::minMaxLoc(src, &minimum, &maximum, &minAt, &maxAt);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(deviation);
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maxAt);
    }
    cv::setNumThreads(threads);
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_CvMeanStdDevMinMaxLoc)->Apply(FrameSizes);
KORVAN_BENCH_COMPARE(BM_RegionStatsFullFrame, BM_CvMeanStdDevMinMaxLoc);

#endif

} // namespace
