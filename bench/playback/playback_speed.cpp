// Playback speed as ratios measured in one run: passive playback with a decode of every frame (output
// mode 1, the model's default corrections) and the time-based gain pre-scans, each as a share of the
// speed of reading the file from the page cache.
// Usage: korvan_playback_speed [--instruction-set=avx512|avx2|plain] RECORDING.kri
#include "instruction_set_option.h"
#include "recording_decode_loop.h"

#include "korvan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using korvan::bench::Clock;
using korvan::bench::Seconds;
constexpr int kRounds = 5; // the best of five, against the noise of a shared machine

// The floor: the file read once, in large blocks, from the page cache.
double ReadFile(const std::string& recording)
{
    const Clock::time_point start = Clock::now();
    std::FILE* file = std::fopen(recording.c_str(), "rb");
    if (!file)
        return -1.0;
    std::vector<unsigned char> block(1 << 20);
    while (std::fread(block.data(), 1, block.size(), file) == block.size()) {
    }
    std::fclose(file);
    return Seconds(start);
}

// The pre-scan alone: the recording is opened before the clock starts.
double PreScan(const std::string& recording, unsigned linear)
{
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, recording.c_str()) != KR_STATUS_OK)
        return -1.0;
    const Clock::time_point start = Clock::now();
    const unsigned status = KrLib_FileTimeBasedAGCSetup(handle, linear, 1, 0, ~0ull);
    const double seconds = Seconds(start);
    KrLib_Release(handle);
    return status == KR_STATUS_OK ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!korvan::bench::ApplyInstructionSetLimit(argc, argv))
        return 1;
    if (argc != 2) {
        std::fputs("Usage: korvan_playback_speed [--instruction-set=avx512|avx2|plain] RECORDING.kri\n", stderr);
        return 1;
    }
    const std::string recording = argv[1];
    double read = 1e30, play = 1e30, histogram = 1e30, linear = 1e30;
    unsigned frames = 0;
    double frameRate = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        const double r = ReadFile(recording);
        const double p = korvan::bench::ReadAndDecode(recording, frames, frameRate);
        const double h = PreScan(recording, 0);
        const double l = PreScan(recording, 1);
        if (r < 0 || p < 0 || h < 0 || l < 0) {
            std::fputs("***ERROR:the recording could not be read or pre-scanned\n", stderr);
            return 1;
        }
        read = std::min(read, r);
        play = std::min(play, p);
        histogram = std::min(histogram, h);
        linear = std::min(linear, l);
    }
    std::printf("%u frames; read %.4f s; playback and decode %.4f s; pre-scan histogram %.4f s, linear %.4f s\n",
                frames, read, play, histogram, linear);
    std::printf("playback + decode (mode 1), as %% of reading the file: %.1f %% (goal: at least 50 %%)\n",
                100.0 * read / play);
    std::printf("histogram pre-scan, as %% of reading the file: %.1f %% (goal: at least 25 %%)\n",
                100.0 * read / histogram);
    std::printf("linear pre-scan, as %% of reading the file: %.1f %% (goal: at least 25 %%)\n", 100.0 * read / linear);
    return 0;
}
