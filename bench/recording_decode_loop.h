// The whole-recording reference the playback and export benchmarks measure against: every frame of
// a recording read passively and decoded into its temperature table (mode 1), nothing else.
#ifndef KORVAN_BENCH_RECORDING_DECODE_LOOP_H
#define KORVAN_BENCH_RECORDING_DECODE_LOOP_H

#include "korvan.h"

#include <chrono>
#include <string>
#include <vector>

namespace korvan::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds from opening to releasing the recording, or -1 when it cannot be opened; `frames` and
// `frameRate` (frames per second) describe it.
inline double ReadAndDecode(const std::string& recording, unsigned& frames, double& frameRate)
{
    const Clock::time_point start = Clock::now();
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, recording.c_str()) != KR_STATUS_OK)
        return -1.0;
    const unsigned width = KrLib_GetFrameWidth(handle);
    const unsigned height = KrLib_GetFrameHeight(handle);
    std::vector<unsigned char> raw(width * 2u * (height + KrLib_GetFooterLines(handle)));
    std::vector<unsigned short> table(static_cast<size_t>(width) * height);
    KrLib_CaptureStart(handle);
    frames = 0;
    while (KrLib_FileReadPassiveNext(handle, raw.data(), static_cast<unsigned>(raw.size())) == KR_STATUS_OK &&
           !KrLib_GetFileReadEOF(handle)) {
        KrLib_Decode(handle, raw.data(), table.data(), static_cast<unsigned>(table.size() * 2), 0, 1);
        KrLib_FinishDecode(handle);
        ++frames;
    }
    frameRate = static_cast<double>(KrLib_GetFrameRateNumerator(handle)) / KrLib_GetFrameRateDenominator(handle);
    KrLib_CaptureStop(handle);
    KrLib_Release(handle);
    return Seconds(start);
}

} // namespace korvan::bench

#endif // KORVAN_BENCH_RECORDING_DECODE_LOOP_H
