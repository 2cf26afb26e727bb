// Fuzz target: arbitrary raw frames of every model through KrLib_Decode in every output mode, with
// the decode settings (corrections, filters, ranges, gain) chosen by the input too. Telemetry and
// pixels are both arbitrary. Any crash or sanitizer report is a fault.
#include "fuzz_input.h"

#include "core/internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using korvan::fuzz::InputReader;

// 0 (raw words), 1 (temperatures), then every image mode: pixel format by tens, gain by units.
unsigned ModeFor(uint8_t choice)
{
    static const std::vector<unsigned> modes = [] {
        std::vector<unsigned> m{0, 1};
        for (unsigned tens = 1; tens <= 8; ++tens)
            for (unsigned gain = 0; gain <= 2; ++gain)
                m.push_back(tens * 10 + gain);
        return m;
    }();
    return modes[choice % modes.size()];
}

void ApplySettings(_KrDev* handle, InputReader& in)
{
    const uint8_t flags = in.Byte();
    KrLib_SetCircumferenceCorrection(handle, flags & 1);
    KrLib_SetNoiseFilter(handle, (flags >> 1) & 1);
    KrLib_SetUndistortion(handle, (flags >> 2) & 1);
    KrLib_SetUpsideDown(handle, (flags >> 3) & 1);
    KrLib_SetRGBOrder(handle, (flags >> 4) & 1);
    KrLib_SetColorizeByRaw(handle, (flags >> 5) & 1);
    KrLib_SetWindowCorrection(handle, (flags >> 6) & 1, 0);
    KrLib_SetNoiseFilterThreshold(handle, in.Word());
    const int16_t low = static_cast<int16_t>(in.Word());
    const int16_t high = static_cast<int16_t>(in.Word());
    KrLib_SetDecodeRange(handle, low, high);
    const int16_t agcLow = static_cast<int16_t>(in.Word());
    const int16_t agcHigh = static_cast<int16_t>(in.Word());
    KrLib_SetAGCRange(handle, agcLow, agcHigh);
    if (flags & 0x80) {
        std::vector<uint16_t> table(handle->pixelCount, in.Word());
        KrLib_SetSubtractionTempTable(handle, table.data(), static_cast<unsigned>(table.size() * 2));
        KrLib_SetSubtractionTemp(handle, 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    const korvan::test::HandlePtr handle = korvan::fuzz::MakeModelHandle(in.Byte());
    if (!handle)
        return 0;
    const unsigned mode = ModeFor(in.Byte());
    const uint8_t strideChoice = in.Byte();
    ApplySettings(handle.get(), in);

    // The rest of the input is the frame, repeated to fill it; a second frame is the same bytes
    // shifted by one, so that averages over frames and the gain see a change.
    std::vector<uint8_t> frames[2];
    for (int f = 0; f < 2; ++f) {
        frames[f].assign(handle->frameBytes, 0);
        for (size_t i = 0; in.restSize() > 0 && i < frames[f].size(); ++i)
            frames[f][i] = in.rest()[(i + f) % in.restSize()];
    }
    const size_t pixels = handle->pixelCount;
    const unsigned width = handle->width;
    // Four bytes a pixel is the widest output; a stride may add a few bytes to each line.
    const unsigned stride = (strideChoice & 0x80) ? width * 4 + (strideChoice & 0x0F) : 0;
    std::vector<uint8_t> out(stride ? static_cast<size_t>(stride) * handle->height : pixels * 4);
    std::vector<uint16_t> table(pixels);
    for (std::vector<uint8_t>& frame : frames) {
        KrLib_DecodeCheck(handle.get(), frame.data());
        if (KrLib_Decode(handle.get(), frame.data(), out.data(), static_cast<unsigned>(out.size()), stride, mode) ==
            KR_STATUS_OK) {
            KrLib_GetTempTable(handle.get(), table.data(), static_cast<unsigned>(table.size() * 2));
            KrLib_FinishDecode(handle.get());
        }
    }
    return 0;
}
