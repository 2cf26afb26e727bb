// Fuzz target: arbitrary bytes as a recording, through the header parser, the opener, passive
// reading, seeking and the gain pre-scan. Any crash or sanitizer report is a fault.
#include "fuzz_input.h"

#include "core/internal.h"
#include "file/recording_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Packs the last min(size, 8) input bytes into a 64-bit value in host byte order; bytes that are
// not copied stay zero, so an empty input yields 0.
uint64_t Tail64(const uint8_t* data, size_t size)
{
    uint64_t v = 0;
    std::memcpy(&v, data + size - std::min<size_t>(size, 8), std::min<size_t>(size, 8));
    return v;
}

// Runs one fixed sequence on the opened recording: start reading, read up to 16 frames, do five
// seeks each followed by one read, run the gain pre-scan for both second-argument values, then
// stop. The results of the seeks and pre-scans are ignored, since only crashes count.
void Play(_KrDev* handle, uint64_t choice)
{
    if (KrLib_Priv_FileReadStart(handle) != KR_STATUS_OK)
        return;
    std::vector<uint8_t> frame(handle->frameBytes);
    for (int i = 0; i < 16; ++i) {
        if (KrLib_FileReadPassiveNext(handle, frame.data(), handle->frameBytes) != KR_STATUS_OK ||
            KrLib_GetFileReadEOF(handle))
            break;
    }
    // Seek targets are the start, the raw choice (any 64-bit value), its low 16 bits, the reported
    // length, and the head offset plus 0 to 1023.
    const uint64_t targets[] = {0, choice, choice & 0xFFFF, KrLib_GetFileTimeLength(handle),
                                KrLib_GetFileHeadTimeOffset(handle) + (choice & 0x3FF)};
    for (uint64_t target : targets) {
        KrLib_FileReadSeek(handle, target);
        KrLib_FileReadPassiveNext(handle, frame.data(), handle->frameBytes);
    }
    // step is 1 to 4, and choice >> 60 is 0 to 15.
    const unsigned step = static_cast<unsigned>(choice % 4) + 1;
    KrLib_FileTimeBasedAGCSetup(handle, 0, step, choice >> 60, ~0ull);
    KrLib_FileTimeBasedAGCSetup(handle, 1, step, choice >> 60, ~0ull);
    KrLib_Priv_FileReadStop(handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    korvan::RecordingHeader header;
    korvan::ParseRecordingHeader(reinterpret_cast<const char*>(data), std::min(size, korvan::kHeaderLineLimit),
                                 &header);

    korvan::fuzz::MemoryFile file(data, size);
    if (!file.ok())
        return 0;
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, file.path()) == KR_STATUS_OK) {
        Play(handle, Tail64(data, size));
        KrLib_Release(handle);
    }
    return 0;
}
