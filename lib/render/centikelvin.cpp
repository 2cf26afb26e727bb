// The centikelvin output: one word of 0.01 K per pixel whatever the model's resolution, so callers
// need not scale tables of 0.1 K cameras themselves.
#include "render/centikelvin.h"

#include <algorithm>
#include <cstring>

namespace korvan {

unsigned int WriteCentikelvin(const _KrDev* handle, const uint16_t* table, unsigned char* out, unsigned int outSize)
{
    if (outSize < handle->imageBytes)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    const int32_t resolution = handle->tempResolution;
    if (handle->decodeSnapshot.colorizeByRaw || resolution <= 0 || resolution > 100 || 100 % resolution != 0)
        return KR_STATUS_INVALID_STATE;
    const uint32_t factor = static_cast<uint32_t>(100 / resolution);
    if (factor == 1) {
        std::memcpy(out, table, handle->imageBytes);
        return KR_STATUS_OK;
    }
    // The output may be any caller buffer, so words go out byte by byte, little-endian.
    for (uint32_t i = 0; i < handle->pixelCount; ++i) {
        const uint32_t word = std::min<uint32_t>(uint32_t{table[i]} * factor, 0xFFFF);
        out[2 * i] = static_cast<unsigned char>(word);
        out[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
    return KR_STATUS_OK;
}

} // namespace korvan
