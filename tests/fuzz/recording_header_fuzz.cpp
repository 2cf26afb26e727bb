// Fuzz target: the recording header parser alone, on one line of arbitrary bytes (guided by the
// dictionary recording_header.dict). Any crash or sanitizer report is a fault.
#include "file/recording_format.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    korvan::RecordingHeader header;
    korvan::ParseRecordingHeader(reinterpret_cast<const char*>(data), std::min(size, korvan::kHeaderLineLimit),
                                 &header);
    return 0;
}
