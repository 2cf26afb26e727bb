// Subtraction of a stored temperature table: the settings and the decode step.
#include "decode/subtraction.h"

#include "decode/decode_check.h"

#include <cstdlib>
#include <cstring>

namespace korvan {

namespace {
constexpr int32_t kZeroCelsiusCentiKelvin = 27315;
} // namespace

// Settings are in hundredths of a kelvin; a table at resolution 10 has k = 10 of those per unit.
uint16_t SubtractionZeroPoint(int32_t tempResolution)
{
    const int32_t k = tempResolution > 0 && tempResolution <= 100 ? 100 / tempResolution : 1;
    return static_cast<uint16_t>(kZeroCelsiusCentiKelvin / k);
}

void SubtractTable(uint16_t* table, const uint16_t* subtraction, uint32_t count, uint16_t zeroPoint)
{
    for (uint32_t i = 0; i < count; ++i) {
        int32_t v = int32_t{table[i]} + zeroPoint - subtraction[i];
        v = v < 0 ? 0 : v;
        table[i] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    }
}

void SubtractionStep(_KrDev* handle)
{
    const KrDecodeSnapshot& settings = handle->decodeSnapshot;
    if (settings.colorizeByRaw || !settings.subtraction || !handle->subtractionTable)
        return;
    SubtractTable(handle->tempTable.get(), handle->subtractionTable.get(), handle->pixelCount,
                  SubtractionZeroPoint(handle->tempResolution));
}

} // namespace korvan

extern "C" {

unsigned int KrLib_GetSubtractionTemp(_KrDev* handle)
{
    return korvan::HandleGet(handle, korvan::HandleLock::Decode, 0u,
                             [](_KrDev* h) { return h->subtractionTemp.load(); });
}

// Switching subtraction off discards the table: a later switch on needs a new one.
void KrLib_SetSubtractionTemp(_KrDev* handle, unsigned int on)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return;
    handle->subtractionTemp = on;
    if (!on) {
        handle->subtractionTable.reset();
        handle->subtractionTableSet = 0;
    }
}

unsigned int KrLib_SetSubtractionTempTable(_KrDev* handle, const void* table, unsigned int size)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeSetting);
    if (call.failed())
        return call.status();
    if (!table)
        return KR_STATUS_NULL_POINTER;
    const uint32_t imageBytes = handle->imageBytes;
    if (imageBytes == 0)
        return KR_STATUS_INVALID_STATE; // no model geometry yet
    if (size < imageBytes)
        return KR_STATUS_NOT_ENOUGH_SIZE;
    if (!handle->subtractionTable) {
        handle->subtractionTable = korvan::AllocateArray<uint16_t>(imageBytes / sizeof(uint16_t));
        if (!handle->subtractionTable)
            return KR_STATUS_NO_MEMORY;
    }
    std::memcpy(handle->subtractionTable.get(), table, imageBytes);
    handle->subtractionTableSet = 1;
    return KR_STATUS_OK;
}

} // extern "C"
