// The whole job as a user's program does it: one raw frame through KrLib_Decode (mode 31, noise filter and
// undistortion on), KrLib_FinishDecode and KrLib_Magnify3 to a 32-bit image. Beside it, the floor (one
// pass that reads the frame and writes the magnified image) and, when available, an OpenCV chain doing
// the same job on one thread.
#include "bench_compare.h"
#include "bench_scene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#ifdef KORVAN_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using korvan::bench::Camera;
using korvan::bench::MakeHandle;
using korvan::bench::RawFrame;

constexpr unsigned kMode = 31; // 32-bit iron, histogram gain

// Arguments of every chain benchmark: width (80 or 160) and camera (korvan::bench::Camera).
void Chains(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"width", "camera"});
    b->Args({80, int(Camera::TypeAWarmUp)})->Args({80, int(Camera::TypeASteady)})->Args({160, int(Camera::TypeB)});
}

void SetPixelsPerFrame(benchmark::State& state, uint32_t pixels)
{
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_Chain(benchmark::State& state)
{
    const auto camera = static_cast<Camera>(state.range(1));
    auto handle = MakeHandle(korvan::bench::ProductOf(state.range(0), camera));
    KrLib_SetNoiseFilter(handle.get(), 1);
    KrLib_SetUndistortion(handle.get(), 1);
    std::vector<unsigned char> frame = RawFrame(handle.get(), camera);
    std::vector<unsigned char> image(size_t{handle->pixelCount} * 4);
    std::vector<unsigned char> magnified(9 * image.size());
    const auto imageSize = static_cast<unsigned>(image.size());
    const auto magnifiedSize = static_cast<unsigned>(magnified.size());
    if (KrLib_Decode(handle.get(), frame.data(), image.data(), imageSize, 0, kMode) != KR_STATUS_OK) {
        state.SkipWithError("the frame does not decode");
        return;
    }
    KrLib_FinishDecode(handle.get());
    for (auto _ : state) {
        KrLib_Decode(handle.get(), frame.data(), image.data(), imageSize, 0, kMode);
        KrLib_FinishDecode(handle.get());
        KrLib_Magnify3(image.data(), handle->width, handle->height, magnified.data(), magnifiedSize, 4, 0);
        benchmark::DoNotOptimize(magnified.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state, handle->pixelCount);
}
BENCHMARK(BM_Chain)->Apply(Chains);

// Reads every image word of the frame once and writes each, widened, over its 3 x 3 block of 32-bit pixels.
void BM_ReadWriteFloor(benchmark::State& state)
{
    const auto camera = static_cast<Camera>(state.range(1));
    auto handle = MakeHandle(korvan::bench::ProductOf(state.range(0), camera));
    const std::vector<unsigned char> frame = RawFrame(handle.get(), camera);
    const size_t width = handle->width;
    const size_t height = handle->height;
    std::vector<uint32_t> magnified(9 * width * height);
    for (auto _ : state) {
        for (size_t y = 0; y < height; ++y) {
            uint32_t* row = magnified.data() + 3 * y * 3 * width;
            const unsigned char* src = frame.data() + 2 * y * width;
            for (size_t x = 0; x < width; ++x) {
                const uint32_t v = uint32_t{src[2 * x]} << 8 | src[2 * x + 1];
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
            std::memcpy(row + 3 * width, row, 3 * width * 4);
            std::memcpy(row + 6 * width, row, 3 * width * 4);
        }
        benchmark::DoNotOptimize(magnified.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state, handle->pixelCount);
}
BENCHMARK(BM_ReadWriteFloor)->Apply(Chains);
KORVAN_BENCH_COMPARE(BM_Chain, BM_ReadWriteFloor);

#ifdef KORVAN_BENCH_WITH_OPENCV

// Byte swap, bilateral filter (d = 3), bilinear remap through the lens model, masked minimum and maximum,
// linear stretch to 8 bits, a user colour map, and a linear resize by 3 of the 32-bit image, on one thread.
void BM_CvChain(benchmark::State& state)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto camera = static_cast<Camera>(state.range(1));
    auto handle = MakeHandle(korvan::bench::ProductOf(state.range(0), camera));
    const std::vector<unsigned char> frame = RawFrame(handle.get(), camera);
    const int width = static_cast<int>(handle->width);
    const int height = static_cast<int>(handle->height);

    cv::Mat mapX(height, width, CV_32FC1);
    cv::Mat mapY(height, width, CV_32FC1);
    const double k = width / handle->undistortionStrength;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const double dx = i - width / 2.0;
            const double dy = j - height / 2.0;
            const double r2 = dx * dx + dy * dy;
            const double ratio = r2 < 1e-12 ? 1.0 : std::sqrt(k * k * r2 / (r2 + k * k)) / std::sqrt(r2);
            mapX.at<float>(j, i) = static_cast<float>(dx * ratio + width / 2.0);
            mapY.at<float>(j, i) = static_cast<float>(dy * ratio + height / 2.0);
        }
    }
    unsigned int iron[1024];
    KrLib_GetColorTable(20, iron);
    cv::Mat userColour(256, 1, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        const unsigned c = iron[4 * i];
        userColour.at<cv::Vec3b>(i) = cv::Vec3b(uchar(c), uchar(c >> 8), uchar(c >> 16));
    }
    const cv::Mat mask(height, width, CV_8UC1, cv::Scalar(255));
    const cv::Mat big(height, width, CV_16UC1, const_cast<unsigned char*>(frame.data()));
    cv::Mat words, real, filtered, lens, grey, colour, colour32, magnified(3 * height, 3 * width, CV_8UC4);
    for (auto _ : state) {
        words.create(height, width, CV_16UC1);
        for (int y = 0; y < height; ++y) {
            const auto* src = big.ptr<uint16_t>(y);
            auto* dst = words.ptr<uint16_t>(y);
            for (int x = 0; x < width; ++x)
                dst[x] = __builtin_bswap16(src[x]);
        }
        words.convertTo(real, CV_32F);
        cv::bilateralFilter(real, filtered, 3, 50.0, 1.0);
        cv::remap(filtered, lens, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        double low = 0.0, high = 0.0;
        cv::minMaxLoc(lens, &low, &high, nullptr, nullptr, mask);
        const double scale = high > low ? 255.0 / (high - low) : 1.0;
        lens.convertTo(grey, CV_8U, scale, -low * scale);
        cv::applyColorMap(grey, colour, userColour);
        cv::cvtColor(colour, colour32, cv::COLOR_BGR2BGRA);
        cv::resize(colour32, magnified, magnified.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(magnified.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(threads);
    SetPixelsPerFrame(state, handle->pixelCount);
}
BENCHMARK(BM_CvChain)->Apply(Chains);
KORVAN_BENCH_COMPARE(BM_Chain, BM_CvChain);

#endif // KORVAN_BENCH_WITH_OPENCV

} // namespace
