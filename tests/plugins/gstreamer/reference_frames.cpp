// Writes what the library itself makes of every frame of a recording in one output mode, decoded in
// order: the reference korvansrc's buffers are held against.
// Usage: korvan_gst_reference RECORDING MODE RGB_ORDER MAGNIFY OUTPUT
// Output, per frame: u32 frame number, u64 time offset in ms from the first frame, i32 resolution,
// then the decoded bytes (the table for mode 1, the image otherwise, magnified when MAGNIFY is 3).
#include "korvan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

unsigned BytesPerPixel(unsigned mode)
{
    switch (mode / 10) {
    case 0: return 2;
    case 1: return 1;
    case 2:
    case 4: return 3;
    case 3:
    case 5: return 4;
    default: return 2;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fputs("Usage: korvan_gst_reference RECORDING MODE RGB_ORDER MAGNIFY OUTPUT\n", stderr);
        return 1;
    }
    const unsigned mode = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned magnify = static_cast<unsigned>(std::atoi(argv[4]));
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, argv[1]) != KR_STATUS_OK || KrLib_CaptureStart(handle) != KR_STATUS_OK) {
        std::fputs("***ERROR:cannot read the recording\n", stderr);
        return 1;
    }
    KrLib_SetRGBOrder(handle, static_cast<unsigned>(std::atoi(argv[3])));
    std::FILE* out = std::fopen(argv[5], "wb");
    if (out == nullptr)
        return 1;
    const unsigned width = KrLib_GetFrameWidth(handle);
    const unsigned height = KrLib_GetFrameHeight(handle);
    const unsigned bytes = BytesPerPixel(mode);
    std::vector<unsigned char> raw(width * 2u * (height + KrLib_GetFooterLines(handle)));
    std::vector<unsigned char> decoded(size_t{width} * height * bytes);
    std::vector<unsigned char> magnified(decoded.size() * 9);
    const unsigned long long head = KrLib_GetFileHeadTimeOffset(handle);
    int status = 0;
    for (;;) {
        if (KrLib_FileReadPassiveNext(handle, raw.data(), static_cast<unsigned>(raw.size())) != KR_STATUS_OK) {
            status = 1;
            break;
        }
        if (KrLib_GetFileReadEOF(handle))
            break;
        if (KrLib_Decode(handle, raw.data(), decoded.data(), static_cast<unsigned>(decoded.size()), 0, mode) !=
            KR_STATUS_OK) {
            status = 1;
            break;
        }
        const int32_t resolution = KrLib_GetLastTempResolution(handle);
        KrLib_FinishDecode(handle);
        const uint32_t number = KrLib_GetFileCurrentFrameNumber(handle);
        const uint64_t offset = KrLib_GetFileCurrentTimeOffset(handle) - head;
        std::vector<unsigned char>* image = &decoded;
        if (magnify == 3) {
            KrLib_Magnify3(decoded.data(), width, height, magnified.data(), static_cast<unsigned>(magnified.size()),
                           bytes, 0);
            image = &magnified;
        }
        std::fwrite(&number, sizeof number, 1, out);
        std::fwrite(&offset, sizeof offset, 1, out);
        std::fwrite(&resolution, sizeof resolution, 1, out);
        std::fwrite(image->data(), 1, image->size(), out);
    }
    KrLib_Release(handle);
    return std::fclose(out) == 0 ? status : 1;
}
