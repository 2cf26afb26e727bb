// Three-fold magnification of 24-bit images, beside a general-purpose linear resize by 3 when available.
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

std::vector<unsigned char> TestImage(unsigned width, unsigned height, unsigned bytesPerPixel = 3)
{
    std::vector<unsigned char> image(size_t{width} * height * bytesPerPixel);
    std::mt19937 random(width * height);
    for (auto& byte : image)
        byte = static_cast<unsigned char>(random());
    return image;
}

void BM_Magnify3(benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    const auto bytesPerPixel = static_cast<unsigned>(state.range(2));
    const std::vector<unsigned char> src = TestImage(width, height, bytesPerPixel);
    std::vector<unsigned char> out(9 * src.size());
    for (auto _ : state) {
        KrLib_Magnify3(src.data(), width, height, out.data(), static_cast<unsigned>(out.size()), bytesPerPixel, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}
// Arguments: width, height, bytes per pixel.
BENCHMARK(BM_Magnify3)->Args({80, 60, 3})->Args({160, 120, 3})->Args({160, 120, 4});

#ifdef KORVAN_BENCH_WITH_OPENCV
// Run on one thread, like KrLib_Magnify3, so the two are compared on equal terms.
void BM_CvResizeLinear3(benchmark::State& state)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    std::vector<unsigned char> pixels = TestImage(width, height);
    const cv::Mat src(height, width, CV_8UC3, pixels.data());
    cv::Mat out(3 * height, 3 * width, CV_8UC3);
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
BENCHMARK(BM_CvResizeLinear3)->Args({80, 60})->Args({160, 120});
#endif

} // namespace
