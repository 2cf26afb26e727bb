// Export speed as ratios measured in one run: a 16-bit TIFF stack of a recording against reading and
// decoding the same recording, and video export in frames per second against the camera's frame rate.
// Usage: korvan_export_speed RECORDING.kri OUTPUT_DIRECTORY
#include "export_job.h"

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
constexpr int kRounds = 3; // the best of three, against the noise of a shared machine

double Export(const std::string& recording, const std::string& output)
{
    const Clock::time_point start = Clock::now();
    if (korvan::exporter::RunExport({"--read-kri=" + recording, "--quiet", output}) != 0)
        return -1.0;
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("Usage: korvan_export_speed RECORDING.kri OUTPUT_DIRECTORY\n", stderr);
        return 1;
    }
    const std::string recording = argv[1];
    const std::string directory = argv[2];
    double reference = 1e30, tiff = 1e30, mkv = 1e30, mp4 = 1e30;
    unsigned frames = 0;
    double frameRate = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        const double r = korvan::bench::ReadAndDecode(recording, frames, frameRate);
        const double t = Export(recording, directory + "/speed.tif");
        const double k = Export(recording, directory + "/speed.mkv");
        const double m = Export(recording, directory + "/speed.mp4");
        if (r < 0 || t < 0 || k < 0 || m < 0) {
            std::fputs("***ERROR:the recording could not be read or exported\n", stderr);
            return 1;
        }
        reference = std::min(reference, r);
        tiff = std::min(tiff, t);
        mkv = std::min(mkv, k);
        mp4 = std::min(mp4, m);
    }
    std::printf("%u frames; read and decode %.3f s; TIFF stack %.3f s; FFV1 MKV %.3f s; H.264 MP4 %.3f s\n", frames,
                reference, tiff, mkv, mp4);
    std::printf("TIFF stack / read and decode: %.2fx (goal: at most 2x)\n", tiff / reference);
    std::printf("FFV1 MKV speed / camera frame rate (%.2f fps): %.1fx (goal: at least 10x)\n", frameRate,
                frames / mkv / frameRate);
    std::printf("H.264 MP4 speed / camera frame rate: %.1fx (goal: at least 10x)\n", frames / mp4 / frameRate);
    return 0;
}
