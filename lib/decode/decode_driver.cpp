// The decode driver: one raw frame into the handle's temperature table and the caller's output.
#include "decode/decode_driver.h"

#include "decode/circumference_correction.h"
#include "decode/decode_check.h"
#include "decode/decode_settings.h"
#include "decode/noise_filter.h"
#include "decode/radiometry.h"
#include "decode/reflect_correction.h"
#include "decode/subtraction.h"
#include "core/table_orientation.h"

#include <bit>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

// The steps after conversion work on the table as native words.
static_assert(std::endian::native == std::endian::little, "temperature tables are little-endian words");

namespace {

unsigned char* TableBytes(uint16_t* table)
{
    return reinterpret_cast<unsigned char*>(table);
}

unsigned int AllocateTable(korvan::MallocArray<uint16_t>& table, uint32_t bytes)
{
    if (!table)
        table = korvan::AllocateArray<uint16_t>(bytes / sizeof(uint16_t));
    return table ? KR_STATUS_OK : KR_STATUS_NO_MEMORY;
}

// Makes every table and object the conversion and corrections will use before the frame is
// touched, so a failed allocation leaves the handle's frame state as it was.
unsigned int PrepareTables(_KrDev* handle)
{
    const KrDecodeSnapshot& settings = handle->decodeSnapshot;
    if (AllocateTable(handle->tempTable, handle->imageBytes) != KR_STATUS_OK)
        return KR_STATUS_NO_MEMORY;
    if ((settings.undistortion || settings.noiseFilter) &&
        AllocateTable(handle->tempBuf2, handle->imageBytes) != KR_STATUS_OK)
        return KR_STATUS_NO_MEMORY;
    if (settings.undistortion && !handle->undistortion) {
        std::unique_ptr<Undistortion> undistortion(new (std::nothrow) Undistortion());
        if (!undistortion ||
            undistortion->Setup(handle->width, handle->height, handle->undistortionStrength) != 0)
            return KR_STATUS_NO_MEMORY;
        handle->undistortion = std::move(undistortion);
    }
    return KR_STATUS_OK;
}

// With colorizeByRaw the table holds the raw counts, which every later step treats as words.
bool Convert(_KrDev* handle, unsigned char* frame)
{
    if (handle->decodeSnapshot.colorizeByRaw) {
        korvan::CopyImageWords(frame, TableBytes(handle->tempTable.get()), handle->pixelCount,
                               handle->decodeSnapshot.upsideDown);
        return true;
    }
    if (!handle->tempConverter)
        return false;
    return handle->tempConverter(handle, frame, TableBytes(handle->tempTable.get()), handle->imageBytes) == KR_STATUS_OK;
}

void Undistort(_KrDev* handle)
{
    if (!handle->decodeSnapshot.undistortion)
        return;
    handle->undistortion->Transform(handle->tempBuf2.get(), handle->tempTable.get());
    std::swap(handle->tempTable, handle->tempBuf2);
}

void FilterNoise(_KrDev* handle)
{
    if (!handle->decodeSnapshot.noiseFilter)
        return;
    korvan::NoiseFilter(handle->tempTable.get(), handle->tempBuf2.get(), handle->width, handle->height,
                        korvan::NoiseFilterThreshold(handle));
    std::swap(handle->tempTable, handle->tempBuf2);
}

// Mode 0 delivers the counts of the frame as decoded (corrected when circumference correction ran),
// even when the conversion failed; every other mode needs the table.
unsigned int WriteOutput(_KrDev* handle, const unsigned char* frame, void* out, unsigned int outSize,
                         unsigned int stride, unsigned int mode)
{
    if (mode == KR_OUTPUT_RAW_COUNTS) {
        if (outSize < handle->imageBytes)
            return KR_STATUS_NOT_ENOUGH_SIZE;
        korvan::CopyImageWords(frame, static_cast<unsigned char*>(out), handle->pixelCount,
                               handle->decodeSnapshot.upsideDown);
        return KR_STATUS_OK;
    }
    if (!handle->decoded)
        return KR_STATUS_INVALID_STATE;
    return KrLib_Priv_DecodeTemp(handle, handle->tempTable.get(), static_cast<unsigned char*>(out), outSize, stride, mode);
}

} // namespace

namespace korvan {

// A frame that is already decoded goes straight to the output: the corrections never run twice on
// one table. The settings are read once, at the start of a frame's decode.
unsigned int DecodeFrame(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize, unsigned int stride,
                         unsigned int mode)
{
    unsigned int status = CheckFrame(handle, raw);
    if (status != KR_STATUS_OK)
        return status;
    if (!handle->decoded)
        TakeDecodeSnapshot(handle);

    unsigned char* frame = raw;
    if (handle->decodeSnapshot.circumferenceCorrection) {
        status = CorrectCircumference(handle, raw);
        if (status != KR_STATUS_OK)
            return status;
        frame = handle->correctedFrame.get();
    }
    if (!handle->decoded) {
        status = PrepareTables(handle);
        if (status != KR_STATUS_OK)
            return status;
        if (Convert(handle, frame)) {
            handle->decoded = 1;
            ReflectCorrStep(handle, handle->tempTable.get());
            korvan::RadiometricStep(handle, handle->tempTable.get());
            Undistort(handle);
            FilterNoise(handle);
            SubtractionStep(handle);
        }
    }
    return WriteOutput(handle, frame, out, outSize, stride, mode);
}

unsigned int DecodeAside(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize, unsigned int stride,
                         unsigned int mode, uint8_t* saved)
{
    const bool inProgress = handle->decoded != 0;
    if (inProgress)
        std::memcpy(saved, handle->tempTable.get(), handle->imageBytes);
    const KrDecodeSnapshot settings = handle->decodeSnapshot;
    const int32_t resolution = handle->tempResolution;
    handle->decoded = 0;
    const unsigned int status = DecodeFrame(handle, raw, out, outSize, stride, mode);
    handle->decoded = 0;
    if (inProgress) {
        std::memcpy(handle->tempTable.get(), saved, handle->imageBytes);
        handle->decoded = 1;
    }
    handle->decodeSnapshot = settings;
    handle->tempResolution = resolution;
    return status;
}

} // namespace korvan

extern "C" unsigned int KrLib_Decode(_KrDev* handle, unsigned char* raw, void* out, unsigned int outSize,
                                     unsigned int stride, unsigned int mode)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Decode, korvan::kDecodeCall);
    if (call.failed())
        return call.status();
    if (!raw || !out)
        return KR_STATUS_NULL_POINTER;
    return korvan::DecodeFrame(handle, raw, out, outSize, stride, mode);
}
