// Cost per frame of KrLib_Decode on type B frames, by output mode and with the noise filter and undistortion
// on or off; and of the noise filter alone beside a plain 3 x 3 Gaussian blur when OpenCV is available.
#include "bench_compare.h"
#include "bench_scene.h"
#include "decode/decode_settings.h"
#include "decode/noise_filter.h"

#include <benchmark/benchmark.h>

#include <vector>

#ifdef KORVAN_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using korvan::bench::MakeHandle;
using korvan::bench::RawTypeBFrame;
using korvan::bench::Scene;
using korvan::bench::TypeBProduct;

// Arguments: width (80 or 160), mode, noise filter, undistortion.
void BM_Decode(benchmark::State& state)
{
    // The width argument picks the model: 160 gives the large type B product, and 80 gives the
    // small one.
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    const auto mode = static_cast<unsigned>(state.range(1));
    KrLib_SetNoiseFilter(handle.get(), static_cast<unsigned>(state.range(2)));
    KrLib_SetUndistortion(handle.get(), static_cast<unsigned>(state.range(3)));
    std::vector<unsigned char> frame = RawTypeBFrame(handle.get());
    // Four bytes per pixel covers the widest output mode, so the same buffer serves every mode.
    std::vector<unsigned char> out(size_t{handle->pixelCount} * 4);
    const auto outSize = static_cast<unsigned>(out.size());
    // One decode before timing checks that the frame decodes in this mode. Inside the loop the
    // status is no longer checked.
    if (KrLib_Decode(handle.get(), frame.data(), out.data(), outSize, 0, mode) != KR_STATUS_OK) {
        state.SkipWithError("the frame does not decode");
        return;
    }
    KrLib_FinishDecode(handle.get());
    for (auto _ : state) {
        KrLib_Decode(handle.get(), frame.data(), out.data(), outSize, 0, mode);
        KrLib_FinishDecode(handle.get());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts pixels: a 160 x 120 frame adds 19200 items per iteration.
    state.SetItemsProcessed(state.iterations() * handle->pixelCount);
}

void DecodeCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"width", "mode", "noise", "undistort"});
    // The nested loops register 2 x 5 x 2 x 2 = 40 cases.
    for (int width : {80, 160})
        for (int mode : {0, 1, 11, 22, 31})
            for (int noise : {0, 1})
                for (int undistort : {0, 1})
                    b->Args({width, mode, noise, undistort});
}
BENCHMARK(BM_Decode)->Apply(DecodeCases);

void BM_NoiseFilter(benchmark::State& state)
{
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    KrLib_SetNoiseFilter(handle.get(), 1);
    korvan::TakeDecodeSnapshot(handle.get()); // the threshold is read from the snapshot, as a decode does
    // The filter reads the scene's host-order words directly, not a raw big-endian frame.
    const std::vector<uint16_t> src = Scene(handle->width, handle->height);
    std::vector<uint16_t> dst(src.size());
    const uint32_t threshold = korvan::NoiseFilterThreshold(handle.get());
    for (auto _ : state) {
        korvan::NoiseFilter(src.data(), dst.data(), handle->width, handle->height, threshold);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * handle->pixelCount);
}
// Only the first argument is read. The height is there so that run names such as
// "BM_NoiseFilter/160/120" pair with the blur's.
BENCHMARK(BM_NoiseFilter)->Args({80, 60})->Args({160, 120});

#ifdef KORVAN_BENCH_WITH_OPENCV
void BM_CvGaussianBlur3x3(benchmark::State& state)
{
    const int threads = cv::getNumThreads();
    // OpenCV is held to one thread so that both sides compare single-threaded work; the previous
    // thread count is restored after the loop.
    cv::setNumThreads(1);
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    std::vector<uint16_t> storage = Scene(width, height);
    // The Mat wraps the scene's storage without copying it, so storage must outlive src.
    const cv::Mat src(static_cast<int>(height), static_cast<int>(width), CV_16UC1, storage.data());
    cv::Mat dst(src.size(), CV_16UC1);
    for (auto _ : state) {
        // A sigma of 0 lets OpenCV derive the Gaussian's sigma from the 3 x 3 size.
        cv::GaussianBlur(src, dst, cv::Size(3, 3), 0);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(threads);
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_CvGaussianBlur3x3)->Args({80, 60})->Args({160, 120});
KORVAN_BENCH_COMPARE(BM_NoiseFilter, BM_CvGaussianBlur3x3);
#endif

} // namespace
