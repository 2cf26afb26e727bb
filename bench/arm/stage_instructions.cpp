// Runs one hot stage of the decode, or a whole decode, a given number of times on a 160 x 120 frame, with
// the plain kernels or the widest the processor has, for counting instructions under an emulator: the
// count with N frames less the count with none is N frames' work (count_instructions.sh).
//
//   stage_instructions STAGE plain|wide FRAMES [RECORDING]
//   STAGE: copy, noise, undistortion, lookup, magnify24, magnify32, or decode (needs a 160 x 120 type B
//          RECORDING; noise filter and undistortion on, iron RGB32 with histogram gain, then magnified)
#include "core/cpu_features.h"
#include "core/table_orientation.h"
#include "render/gain_control.h"
#include "decode/noise_filter.h"
#include "korvan.h"
#include "render/magnify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Constants fix the frame at 160 x 120 because every buffer here and the recording check in Decode
// depend on that size; kPixels is 19200.
constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 120;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// A warm disc on a gradient with noise, in type B table words.
std::vector<uint16_t> SceneWords()
{
    // The fixed seed gives every run the same scene, so two runs differ only in their frame count.
    std::mt19937 random(4);
    std::vector<uint16_t> words(kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
        // The disc is centred at column 96, row 60, with radius 20 (400 = 20 squared). For pixel
        // 9696 (row 60, column 96) the word is 29500 + 288 + 900 + noise of 0 to 39. The largest
        // possible word, at column 159 inside the disc, is 30916, which fits in 16 bits.
        const double x = static_cast<double>(i % kWidth) - 96.0;
        const double y = static_cast<double>(i / kWidth) - 60.0;
        const bool disc = x * x + y * y < 400.0;
        words[i] = static_cast<uint16_t>(29500 + 3 * (i % kWidth) + (disc ? 900 : 0) + random() % 40);
    }
    return words;
}

std::vector<unsigned char> ImageBytes(size_t bytesPerPixel)
{
    // The cast keeps the low 8 bits of each 32-bit draw, which fills the image with arbitrary
    // bytes; the seed differs from the scene's.
    std::mt19937 random(5);
    std::vector<unsigned char> bytes(kPixels * bytesPerPixel);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

int Decode(const char* path, unsigned frames)
{
    _KrDev* handle = nullptr;
    // The short-circuit means CaptureStart runs only after the passive file setup has succeeded.
    if (KrLib_FileReadPassiveSetup(&handle, path) != KR_STATUS_OK || KrLib_CaptureStart(handle) != KR_STATUS_OK) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const unsigned width = KrLib_GetFrameWidth(handle);
    const unsigned height = KrLib_GetFrameHeight(handle);
    if (width != kWidth || height != kHeight) {
        std::fprintf(stderr, "%s is not a 160 x 120 recording\n", path);
        return 1;
    }
    // The raw frame holds 2 bytes per word for the image rows plus the footer lines, so its size
    // is 160 * 2 * (120 + footer lines).
    std::vector<unsigned char> frame(size_t{width} * 2 * (height + KrLib_GetFooterLines(handle)));
    // Only one frame is read; the loop below decodes that same frame on every pass.
    if (KrLib_FileReadPassiveNext(handle, frame.data(), static_cast<unsigned>(frame.size())) != KR_STATUS_OK)
        return 1;
    KrLib_SetNoiseFilter(handle, 1);
    KrLib_SetUndistortion(handle, 1);
    // The image has 4 bytes per pixel for RGB32 output, and the magnified image has 9 times as
    // many bytes because each pixel becomes a 3 x 3 block.
    std::vector<unsigned char> image(kPixels * 4);
    std::vector<unsigned char> magnified(9 * image.size());
    for (unsigned n = 0; n < frames; ++n) {
        if (KrLib_Decode(handle, frame.data(), image.data(), static_cast<unsigned>(image.size()), 0,
                         KR_OUTPUT_IRON_RGB32 + KR_GAIN_HISTOGRAM) != KR_STATUS_OK)
            return 1;
        KrLib_Magnify3(image.data(), width, height, magnified.data(), static_cast<unsigned>(magnified.size()), 4, 0);
        // Each KrLib_Decode is paired with KrLib_FinishDecode before the next decode starts.
        KrLib_FinishDecode(handle);
    }
    KrLib_CaptureStop(handle);
    KrLib_Release(handle);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace korvan;
    // The argc check comes first, so argv[2] and argv[3] exist before they are read.
    if (argc < 4 || (std::strcmp(argv[2], "plain") != 0 && std::strcmp(argv[2], "wide") != 0)) {
        std::fprintf(stderr, "usage: stage_instructions STAGE plain|wide FRAMES [RECORDING]\n");
        return 1;
    }
    const std::string stage = argv[1];
    const bool wide = std::strcmp(argv[2], "wide") == 0;
    // Text that is not a number parses as 0, which runs no frames.
    const auto frames = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    // The limit is set before any stage runs, so the kernels the library picks inside its own
    // calls follow it.
    LimitInstructionSet(wide ? InstructionSet::Avx512 : InstructionSet::Portable);

    // The scene and the out buffer are built for every stage, outside the loops, so their cost is
    // the same whatever the frame count.
    const std::vector<uint16_t> words = SceneWords();
    std::vector<uint16_t> out(kPixels);
    if (stage == "copy") {
        const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
        for (unsigned n = 0; n < frames; ++n)
            CopyImageWords(bytes, reinterpret_cast<unsigned char*>(out.data()), kPixels, n % 2 == 1);
    } else if (stage == "noise") {
        // In wide mode AVX-512 is chosen if the processor has it, then AVX2, and Neon when it has
        // neither.
        const NoiseFilterKernel kernel = !wide                 ? NoiseFilterKernel::Portable
                                         : HasAvx512()         ? NoiseFilterKernel::Avx512
                                         : HasAvx2()           ? NoiseFilterKernel::Avx2
                                                               : NoiseFilterKernel::Neon;
        for (unsigned n = 0; n < frames; ++n)
            NoiseFilterWith(kernel, words.data(), out.data(), kWidth, kHeight, 150);
    } else if (stage == "undistortion") {
        Undistortion undistortion;
        if (undistortion.Setup(kWidth, kHeight, 0.7) != 0)
            return 1;
        for (unsigned n = 0; n < frames; ++n)
            undistortion.Transform(out.data(), words.data());
    } else if (stage == "lookup") {
        WordLookup lookup;
        // Prepare covers words from 29500 to 31000 in 1500 entries and returns null on failure.
        // Entry k maps to k * 1024 / 1500, so entry 750 gives 512 and entry 1499 gives 1023.
        uint16_t* entries = lookup.Prepare(29500, 29500 + 1500, 1500);
        if (!entries)
            return 1;
        for (uint32_t k = 0; k < 1500; ++k)
            entries[k] = static_cast<uint16_t>(k * 1024 / 1500);
        for (unsigned n = 0; n < frames; ++n)
            lookup.Apply(words.data(), out.data(), static_cast<uint32_t>(kPixels));
    } else if (stage == "magnify24" || stage == "magnify32") {
        const unsigned bytesPerPixel = stage == "magnify24" ? 3 : 4;
        const MagnifyKernel kernel = !wide                        ? MagnifyKernel::Portable
                                     : HasAvx512()                ? MagnifyKernel::Avx512
                                     : HasAvx2()                  ? MagnifyKernel::Avx2
                                                                  : MagnifyKernel::Neon;
        const std::vector<unsigned char> image = ImageBytes(bytesPerPixel);
        std::vector<unsigned char> magnified(9 * image.size());
        for (unsigned n = 0; n < frames; ++n)
            Magnify3With(kernel, image.data(), kWidth, kHeight, magnified.data(),
                         static_cast<unsigned>(magnified.size()), bytesPerPixel, 0);
    } else if (stage == "decode") {
        // Without a recording path the decode stage exits with status 1 and prints nothing.
        if (argc < 5)
            return 1;
        // This stage returns here, so the sum over out below is not computed for it.
        return Decode(argv[4], frames);
    } else {
        std::fprintf(stderr, "unknown stage %s\n", stage.c_str());
        return 1;
    }
    // Keep the results alive.
    unsigned sum = 0;
    for (uint16_t word : out)
        sum += word;
    // Status 2 occurs only when the sum is exactly 1. Making the exit status depend on every word
    // keeps the loops that write out from being dropped.
    return sum == 1 ? 2 : 0;
}
