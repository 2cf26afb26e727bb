// The type A conversion alone (raw counts to the temperature table), for the same frame again and for
// frames whose clock advances as a camera's does (111 ms a frame), in the warm-up and steady models.
#include "bench_scene.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using korvan::bench::Camera;

// Arguments: width (80 or 160), camera (1 warm-up, 2 steady), clock (0 the same telemetry every frame,
// 1 TIME advancing by 111 ms a frame).
void BM_TypeAConversion(benchmark::State& state)
{
    const auto camera = static_cast<Camera>(state.range(1));
    auto handle = korvan::bench::MakeHandle(korvan::bench::ProductOf(state.range(0), camera));
    std::vector<unsigned char> frame = korvan::bench::RawFrame(handle.get(), camera);
    std::vector<unsigned char> table(handle->imageBytes);
    const auto tableSize = static_cast<unsigned>(table.size());
    korvan::TelemetryWriter telemetry(frame.data() + handle->imageBytes);
    const uint32_t start = korvan::Telemetry(frame.data() + handle->imageBytes).time();
    const bool advancing = state.range(2) != 0;
    if (KrLib_Priv_Decode_TEMPERATURE_16_A(handle.get(), frame.data(), table.data(), tableSize) != KR_STATUS_OK) {
        state.SkipWithError("the frame does not convert");
        return;
    }
    uint32_t index = 0;
    for (auto _ : state) {
        if (advancing) // within the model's time: 2000 frames of warm-up clock from 10 s, or steady from 200 s
            telemetry.setTime(start + 111 * (++index % 2000));
        KrLib_Priv_Decode_TEMPERATURE_16_A(handle.get(), frame.data(), table.data(), tableSize);
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * handle->pixelCount);
}
BENCHMARK(BM_TypeAConversion)
    ->ArgNames({"width", "camera", "clock"})
    ->ArgsProduct({{80, 160}, {int(Camera::TypeAWarmUp), int(Camera::TypeASteady)}, {0, 1}});

} // namespace
