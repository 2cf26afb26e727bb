// Three-fold magnification of 24- and 32-bit images, beside OpenCV's linear resize by 3 when available.
#include "bench_compare.h"

#include "render/magnify.h"

#include <korvan.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#ifdef KORVAN_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Each benchmark that applies this runs twice, once on an 80 by 60 source and once on 160 by 120,
// with range(0) as the width and range(1) as the height.
void Sources(benchmark::internal::Benchmark* b)
{
    b->Args({80, 60})->Args({160, 120});
}

std::vector<unsigned char> TestImage(unsigned width, unsigned height, unsigned bytesPerPixel)
{
    // The byte count is width × height × bytes per pixel, widened to size_t before multiplying, so
    // 160 by 120 at 4 bytes gives 76800 bytes.
    std::vector<unsigned char> image(size_t{width} * height * bytesPerPixel);
    // Seeding with the pixel count gives every run of one size the same bytes (80 by 60 seeds
    // 4800), and the 3-byte image of a size equals the first bytes of its 4-byte image.
    std::mt19937 random(width * height);
    for (auto& byte : image)
        byte = static_cast<unsigned char>(random());
    return image;
}

void Magnify(benchmark::State& state, unsigned bytesPerPixel)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    const std::vector<unsigned char> src = TestImage(width, height, bytesPerPixel);
    // The output is three times wider and three times taller, so it holds nine times the source
    // bytes; it is allocated once, outside the timed loop.
    std::vector<unsigned char> out(9 * src.size());
    for (auto _ : state) {
        KrLib_Magnify3(src.data(), width, height, out.data(), static_cast<unsigned>(out.size()), bytesPerPixel, 0);
        // DoNotOptimize and ClobberMemory stop the compiler from dropping the writes to out as
        // unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Items are source pixels, not output pixels, so a 160 by 120 iteration counts 19200 and every
    // variant's rate, OpenCV's included, is per input pixel.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}

void BM_Magnify3(benchmark::State& state) { Magnify(state, 3); }
BENCHMARK(BM_Magnify3)->Apply(Sources);

void BM_Magnify3_32bit(benchmark::State& state) { Magnify(state, 4); }
BENCHMARK(BM_Magnify3_32bit)->Apply(Sources);

// 32-bit images through each kernel the processor has (0 portable, 1 AVX2, 2 AVX-512).
void BM_Magnify3_32bitKernel(benchmark::State& state)
{
    // range(2) selects the kernel, and kernels 1 and 2 exist only on processors with those
    // instructions.
    const auto kernel = static_cast<korvan::MagnifyKernel>(state.range(2));
    // An unavailable kernel reports an error for its row instead of timing another path under its
    // name.
    if (!korvan::MagnifyKernelAvailable(kernel)) {
        state.SkipWithError("the processor lacks this kernel's instructions");
        return;
    }
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    const std::vector<unsigned char> src = TestImage(width, height, 4);
    std::vector<unsigned char> out(9 * src.size());
    for (auto _ : state) {
        korvan::Magnify3With(kernel, src.data(), width, height, out.data(), static_cast<unsigned>(out.size()), 4, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}
BENCHMARK(BM_Magnify3_32bitKernel)->Args({160, 120, 0})->Args({160, 120, 1})->Args({160, 120, 2});

#ifdef KORVAN_BENCH_WITH_OPENCV
// On one thread, like KrLib_Magnify3, so that the two are compared on equal terms.
void CvResizeLinear3(benchmark::State& state, unsigned bytesPerPixel)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    std::vector<unsigned char> pixels = TestImage(width, height, bytesPerPixel);
    const int type = bytesPerPixel == 3 ? CV_8UC3 : CV_8UC4;
    // The Mat wraps pixels without copying, so pixels must outlive src.
    const cv::Mat src(height, width, type, pixels.data());
    // The output is preallocated at the target size and type, so resize reuses it and no iteration
    // allocates.
    cv::Mat out(3 * height, 3 * width, type);
    // The previous thread count is restored after the loop, so later OpenCV benchmarks run with
    // it.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    for (auto _ : state) {
        cv::resize(src, out, out.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(threads);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}

void BM_CvResizeLinear3(benchmark::State& state) { CvResizeLinear3(state, 3); }
BENCHMARK(BM_CvResizeLinear3)->Apply(Sources);
KORVAN_BENCH_COMPARE(BM_Magnify3, BM_CvResizeLinear3);

void BM_CvResizeLinear3_32bit(benchmark::State& state) { CvResizeLinear3(state, 4); }
BENCHMARK(BM_CvResizeLinear3_32bit)->Apply(Sources);
KORVAN_BENCH_COMPARE(BM_Magnify3_32bit, BM_CvResizeLinear3_32bit);
#endif

} // namespace
