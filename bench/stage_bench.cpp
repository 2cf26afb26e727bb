// Cost per frame of each decoding stage alone, beside its nearest OpenCV analogue when available:
// undistortion (bilinear remap), histogram gain (32-bin histogram), colour lookup (colour map).
#include "bench_compare.h"
#include "bench_scene.h"
#include "frame_sizes.h"
#include "render/gain_control.h"
#include "render/output_stage.h"

#include <benchmark/benchmark.h>

#include <vector>

#ifdef KORVAN_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using korvan::bench::FrameSizes;
using korvan::bench::MakeHandle;
using korvan::bench::Scene;
using korvan::bench::SetPixelsPerFrame;
using korvan::bench::TypeBProduct;

// The output buffer in BM_ColourLookup is sized at 3 bytes a pixel to match this mode.
constexpr unsigned kColourMode = 21; // 24-bit iron, as a colour map writes

void BM_UndistortionTransform(benchmark::State& state)
{
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    Undistortion undistortion;
    // The factor chosen by width is the one BM_CvRemapBilinear divides the width by for k, so both
    // time one radial model at a given size; Setup runs once, outside the timed loop.
    undistortion.Setup(width, height, width >= 160 ? 0.7 : 0.6);
    const std::vector<uint16_t> src = Scene(width, height);
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
        undistortion.Transform(dst.data(), src.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_UndistortionTransform)->Apply(FrameSizes);

// Statistics, histogram, level table and the mapping of every pixel to its level.
void BM_HistogramGain(benchmark::State& state)
{
    // The handle's width and height come from the product chosen by range(0); range(1) is not read
    // here.
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    const std::vector<uint16_t> table = Scene(handle->width, handle->height);
    // Levels are written into the handle's own level buffer and overwritten on each iteration.
    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    for (auto _ : state) {
        korvan::MapHistogram(handle.get(), table.data(), levels);
        benchmark::DoNotOptimize(levels);
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_HistogramGain)->Apply(FrameSizes);

void BM_LinearGain(benchmark::State& state)
{
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    const std::vector<uint16_t> table = Scene(handle->width, handle->height);
    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    for (auto _ : state) {
        korvan::MapLinear(handle.get(), table.data(), levels);
        benchmark::DoNotOptimize(levels);
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_LinearGain)->Apply(FrameSizes);

// Levels to 24-bit iron pixels.
void BM_ColourLookup(benchmark::State& state)
{
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    const std::vector<uint16_t> table = Scene(handle->width, handle->height);
    auto* levels = reinterpret_cast<uint16_t*>(handle->levelBuffer.get());
    // This untimed run fills levels with real histogram levels before the colour lookup is timed
    // on them.
    korvan::MapHistogram(handle.get(), table.data(), levels);
    std::vector<unsigned char> out(size_t{handle->pixelCount} * 3);
    for (auto _ : state) {
        korvan::DrawLevelsAsImage(handle.get(), levels, kColourMode, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_ColourLookup)->Apply(FrameSizes);

// The whole output stage of an image mode: gain control and drawing, as the decoder runs it.
void BM_OutputStage(benchmark::State& state)
{
    auto handle = MakeHandle(TypeBProduct(state.range(0)));
    std::vector<uint16_t> table = Scene(handle->width, handle->height);
    const auto mode = static_cast<unsigned>(state.range(2));
    // One buffer of 4 bytes a pixel serves every mode in OutputModes.
    std::vector<unsigned char> out(size_t{handle->pixelCount} * 4);
    for (auto _ : state) {
        KrLib_Priv_DecodeTemp(handle.get(), table.data(), out.data(), static_cast<unsigned>(out.size()), 0, mode);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
void OutputModes(benchmark::internal::Benchmark* b)
{
    // Eight modes at both frame sizes give sixteen runs, with range(2) carrying the mode.
    for (int mode : {10, 11, 12, 20, 31, 32, 51, 70}) {
        b->Args({80, 60, mode});
        b->Args({160, 120, mode});
    }
}
BENCHMARK(BM_OutputStage)->Apply(OutputModes);

#ifdef KORVAN_BENCH_WITH_OPENCV

// OpenCV on one thread, as the decoder runs, for the whole of a benchmark.
class SingleThreadedOpenCv {
public:
    SingleThreadedOpenCv() : threads_(cv::getNumThreads()) { cv::setNumThreads(1); }
    ~SingleThreadedOpenCv() { cv::setNumThreads(threads_); }

private:
    int threads_;
};

// storage is replaced by the scene and the returned Mat wraps its data without copying, so storage
// must outlive the Mat and must not be resized while the Mat is used.
cv::Mat SceneMat(unsigned width, unsigned height, std::vector<uint16_t>& storage)
{
    storage = Scene(width, height);
    return cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_16UC1, storage.data());
}

// Bilinear remap through the same radial model, its maps converted once to OpenCV's fast fixed-point form.
void BM_CvRemapBilinear(benchmark::State& state)
{
    const SingleThreadedOpenCv oneThread;
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    std::vector<uint16_t> storage;
    const cv::Mat src = SceneMat(width, height, storage);
    cv::Mat mapX(src.size(), CV_32FC1);
    cv::Mat mapY(src.size(), CV_32FC1);
    // k is the radius scale of the model; at width 160 it is 160 / 0.7 ≈ 228.6.
    const double k = width / (width >= 160 ? 0.7 : 0.6);
    for (unsigned j = 0; j < height; ++j) {
        for (unsigned i = 0; i < width; ++i) {
            // width / 2 is unsigned integer division, so at 160 by 120 the centre is (80, 60).
            const double dx = double(i) - width / 2;
            const double dy = double(j) - height / 2;
            const double r2 = dx * dx + dy * dy;
            // The ratio reduces to k / sqrt(r² + k²), so each output pixel samples nearer the
            // centre, more so farther out, and r² near zero takes ratio 1 to avoid dividing by
            // zero. For example, at 160 by 120, pixel (0,0) has dx −80, dy −60 and r 100, giving a
            // ratio of about 228.6 / 249.5 ≈ 0.916, so it samples near (6.7, 5.0).
            const double ratio = r2 < 1e-12 ? 1.0 : std::sqrt(k * k * r2 / (r2 + k * k)) / std::sqrt(r2);
            mapX.at<float>(int(j), int(i)) = static_cast<float>(dx * ratio + width / 2);
            mapY.at<float>(int(j), int(i)) = static_cast<float>(dy * ratio + height / 2);
        }
    }
    cv::Mat fixedXY;
    cv::Mat fixedFraction;
    // The maps are converted once, outside the timed loop, into 16-bit fixed-point coordinates
    // plus an interpolation table, the form remap handles fastest.
    cv::convertMaps(mapX, mapY, fixedXY, fixedFraction, CV_16SC2);
    cv::Mat dst(src.size(), CV_16UC1);
    for (auto _ : state) {
        // Replicating the border keeps samples that fall outside the source on the edge values.
        cv::remap(src, dst, fixedXY, fixedFraction, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_CvRemapBilinear)->Apply(FrameSizes);
KORVAN_BENCH_COMPARE(BM_UndistortionTransform, BM_CvRemapBilinear);

// A 32-bin histogram over the scene's range, without any mapping.
void BM_CvCalcHist32(benchmark::State& state)
{
    const SingleThreadedOpenCv oneThread;
    std::vector<uint16_t> storage;
    const cv::Mat src = SceneMat(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), storage);
    const int bins = 32;
    // There are 32 uniform bins from 29696 to 31744, each 64 counts wide, and values outside that
    // range are not counted.
    const float range[] = {29696.0f, 31744.0f};
    const float* ranges[] = {range};
    const int channel = 0;
    cv::Mat hist;
    for (auto _ : state) {
        cv::calcHist(&src, 1, &channel, cv::Mat(), hist, 1, &bins, ranges);
        benchmark::DoNotOptimize(hist.data);
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_CvCalcHist32)->Apply(FrameSizes);
// The OpenCV side only builds the histogram, while BM_HistogramGain also builds the level table
// and maps every pixel, so the two do unequal work.
KORVAN_BENCH_COMPARE(BM_HistogramGain, BM_CvCalcHist32);

// An 8-bit image through a user colour map of 256 entries to 24-bit pixels.
void BM_CvApplyColorMap(benchmark::State& state)
{
    const SingleThreadedOpenCv oneThread;
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    std::vector<uint16_t> storage;
    cv::Mat grey;
    // Each word becomes (v − 29000) / 8, saturated to 0..255, so 30000 gives 125 and anything at
    // or below 29000 gives 0.
    SceneMat(width, height, storage).convertTo(grey, CV_8UC1, 1.0 / 8.0, -29000.0 / 8.0);
    unsigned int iron[1024];
    // The table has 1024 entries and every fourth is taken, so the 256 map rows use entries 0, 4,
    // …, 1020.
    KrLib_GetColorTable(20, iron);
    cv::Mat userColour(256, 1, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        const unsigned c = iron[4 * i];
        // Bits 0–7 go to channel 0, bits 8–15 to channel 1 and bits 16–23 to channel 2.
        userColour.at<cv::Vec3b>(i) = cv::Vec3b(uchar(c), uchar(c >> 8), uchar(c >> 16));
    }
    cv::Mat dst;
    for (auto _ : state) {
        // Passing a 256 by 1 CV_8UC3 Mat makes applyColorMap use it in place of OpenCV's built-in
        // maps.
        cv::applyColorMap(grey, dst, userColour);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    SetPixelsPerFrame(state);
}
BENCHMARK(BM_CvApplyColorMap)->Apply(FrameSizes);
KORVAN_BENCH_COMPARE(BM_ColourLookup, BM_CvApplyColorMap);

#endif // KORVAN_BENCH_WITH_OPENCV

} // namespace
