// Fuzz target: arbitrary bytes as a reflection-correction file and block for every model, then a
// decode that applies whatever was accepted. Any crash or sanitizer report is a fault.
#include "fuzz_input.h"

#include "core/internal.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    korvan::fuzz::InputReader in(data, size);
    const korvan::test::HandlePtr handle = korvan::fuzz::MakeModelHandle(in.Byte());
    if (!handle)
        return 0;

    korvan::fuzz::MemoryFile file(in.rest(), in.restSize());
    bool loaded = file.ok() && KrLib_SetReflectCorrFile(handle.get(), file.path()) == KR_STATUS_OK;
    loaded = KrLib_SetReflectCorrData(handle.get(), in.rest(), static_cast<unsigned>(in.restSize())) == KR_STATUS_OK ||
             loaded;
    if (!loaded)
        return 0;
    korvan::test::FrameBuilder frame = korvan::test::FrameFor(handle.get());
    std::vector<uint16_t> temperatures(handle->pixelCount);
    if (KrLib_Decode(handle.get(), frame.data(), temperatures.data(), static_cast<unsigned>(temperatures.size() * 2), 0,
                     1) == KR_STATUS_OK)
        KrLib_FinishDecode(handle.get());
    return 0;
}
