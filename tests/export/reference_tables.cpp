// Writes the library's own temperature tables of every frame of a recording, decoded in order with the
// default settings: the reference the export tests hold every exported file against.
// Output, per frame: u32 frame number, f64 seconds from the first frame, i32 resolution, then
// width x height u16 words; all little-endian.
#include "korvan.h"

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("Usage: korvan_reference_tables RECORDING.kri OUTPUT\n", stderr);
        return 1;
    }
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, argv[1]) != KR_STATUS_OK || KrLib_CaptureStart(handle) != KR_STATUS_OK) {
        std::fputs("***ERROR:cannot read the recording\n", stderr);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr)
        return 1;
    const unsigned width = KrLib_GetFrameWidth(handle);
    const unsigned height = KrLib_GetFrameHeight(handle);
    std::vector<unsigned char> raw(width * 2u * (height + KrLib_GetFooterLines(handle)));
    std::vector<uint16_t> table(static_cast<size_t>(width) * height);
    const unsigned long long head = KrLib_GetFileHeadTimeOffset(handle);
    int status = 0;
    while (KrLib_FileReadPassiveNext(handle, raw.data(), static_cast<unsigned>(raw.size())) == KR_STATUS_OK &&
           !KrLib_GetFileReadEOF(handle)) {
        if (KrLib_Decode(handle, raw.data(), table.data(), static_cast<unsigned>(table.size() * 2), 0, 1) !=
            KR_STATUS_OK)
            status = 1;
        const int32_t resolution = KrLib_GetLastTempResolution(handle);
        KrLib_FinishDecode(handle);
        const uint32_t number = KrLib_GetFileCurrentFrameNumber(handle);
        const double seconds = static_cast<double>(KrLib_GetFileCurrentTimeOffset(handle) - head) / 1000.0;
        std::fwrite(&number, sizeof number, 1, out);
        std::fwrite(&seconds, sizeof seconds, 1, out);
        std::fwrite(&resolution, sizeof resolution, 1, out);
        std::fwrite(table.data(), 2, table.size(), out);
    }
    KrLib_CaptureStop(handle);
    KrLib_Release(handle);
    return std::fclose(out) == 0 ? status : 1;
}
