// Reflection correction: learning a fixed pattern from decoded frames, its block format, and applying it.
#include "decode/reflect_correction.h"

#include "core/handle_call.h"
#include "core/owned.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvan {
namespace {

// Block layout: magic, two reserved bytes, the maker's product ID, then one signed word per pixel.
constexpr unsigned char kMagic[4] = {'K', 'R', 'R', 'C'};
constexpr size_t kProductIdOffset = 6;
constexpr size_t kHeaderBytes = 8;


size_t FormatSize(const _KrDev* handle)
{
    return static_cast<size_t>(handle->pixelCount) * 2 + kHeaderBytes;
}

void EndGeneration(_KrDev* handle)
{
    handle->reflectAccum.reset();
    handle->reflectCorrGenerating = 0;
}

// Each pixel's deviation from the image mean, averaged over the frames, becomes the word that pulls
// it back to the mean. The +0.5/R before truncation is part of the stored format's arithmetic.
void WriteBlock(const _KrDev* handle, unsigned char* block)
{
    const uint32_t pixels = handle->pixelCount;
    const uint16_t productId = handle->deviceInfo.productId;
    std::memcpy(block, kMagic, sizeof kMagic);
    block[4] = 0;
    block[5] = 0;
    block[kProductIdOffset] = static_cast<unsigned char>(productId & 0xFF);
    block[kProductIdOffset + 1] = static_cast<unsigned char>(productId >> 8);

    const double frames = handle->reflectFrames;
    const double resolution = handle->tempResolution;
    double sum = 0.0;
    for (uint32_t i = 0; i < pixels; ++i)
        sum += handle->reflectAccum[i];
    const double mean = sum / pixels;

    unsigned char* word = block + kHeaderBytes;
    for (uint32_t i = 0; i < pixels; ++i, word += 2) {
        const auto v = static_cast<int32_t>(((handle->reflectAccum[i] - mean) / frames + 0.5 / resolution) * resolution);
        const auto correction = static_cast<uint16_t>(-v);
        word[0] = static_cast<unsigned char>(correction & 0xFF);
        word[1] = static_cast<unsigned char>(correction >> 8);
    }
}

void RemoveCorrection(_KrDev* handle)
{
    ScopedLock lock(handle->decodeLock);
    handle->reflectCorrData.reset();
}

} // namespace

void ReflectCorrStep(_KrDev* handle, uint16_t* table)
{
    const uint32_t pixels = handle->pixelCount;
    if (handle->reflectCorrGenerating) {
        if (!handle->reflectAccum)
            return;
        const double resolution = handle->tempResolution;
        double* accum = handle->reflectAccum.get();
        for (uint32_t i = 0; i < pixels; ++i)
            accum[i] += table[i] / resolution;
        ++handle->reflectFrames;
        return;
    }
    if (const uint16_t* correction = handle->reflectCorrData.get()) {
        for (uint32_t i = 0; i < pixels; ++i)
            table[i] = static_cast<uint16_t>(table[i] + correction[i]);
    }
}

} // namespace korvan

using korvan::FormatSize;
using korvan::HandleCall;
using korvan::HandleLock;

extern "C" {

KORVAN_API unsigned int KrLib_Priv_GetReflectCorrFmtSize(_KrDev* handle)
{
    return handle ? static_cast<unsigned int>(FormatSize(handle)) : 0;
}

// Both ends of generation take decodeLock so that they never race a decode adding to the sums.
KORVAN_API unsigned int KrLib_ReflectCorrGenStart(_KrDev* handle)
{
    if (!handle)
        return KR_STATUS_INVALID_VALUE;
    HandleCall call(handle, HandleLock::Decode, {.clearError = true, .needReady = false});
    if (handle->reflectCorrGenerating)
        return KR_STATUS_OK;
    handle->reflectAccum.reset(static_cast<double*>(std::calloc(std::max<size_t>(handle->pixelCount, 1), sizeof(double))));
    if (!handle->reflectAccum)
        return KR_STATUS_NO_MEMORY;
    handle->reflectFrames = 0;
    handle->reflectCorrGenerating = 1;
    return KR_STATUS_OK;
}

KORVAN_API unsigned int KrLib_ReflectCorrGenStop(_KrDev* handle, unsigned short** data, unsigned int* size)
{
    if (!handle || !data || !size)
        return KR_STATUS_INVALID_VALUE;
    HandleCall call(handle, HandleLock::Decode, {.clearError = true, .needReady = false});
    unsigned int status = KR_STATUS_INVALID_STATE;
    if (handle->reflectCorrGenerating && handle->reflectFrames > 0 && handle->reflectAccum) {
        const size_t bytes = FormatSize(handle);
        auto* block = static_cast<unsigned char*>(std::malloc(bytes));
        if (block) {
            korvan::WriteBlock(handle, block);
            *data = reinterpret_cast<unsigned short*>(block);
            *size = static_cast<unsigned int>(bytes);
            status = KR_STATUS_OK;
        } else {
            status = KR_STATUS_NO_MEMORY;
        }
    }
    korvan::EndGeneration(handle);
    return status;
}

KORVAN_API void KrLib_ReflectCorrDataRelease(void* data)
{
    std::free(data);
}

// Like the file form, this needs a ready handle: a handle with no camera has no model to check the
// block against.
KORVAN_API unsigned int KrLib_SetReflectCorrData(_KrDev* handle, const void* data, unsigned int size)
{
    HandleCall call(handle, HandleLock::None);
    if (call.failed())
        return call.status();
    if (!data) {
        korvan::RemoveCorrection(handle);
        return KR_STATUS_OK;
    }
    // The format checks need only the fixed geometry and identity, so they run before the lock.
    const auto* block = static_cast<const unsigned char*>(data);
    if (size != FormatSize(handle))
        return KR_STATUS_INVALID_VALUE;
    if (std::memcmp(block, korvan::kMagic, sizeof korvan::kMagic) != 0)
        return KR_STATUS_INVALID_FILE_FORMAT;
    const auto productId =
        static_cast<uint16_t>(block[korvan::kProductIdOffset] | (block[korvan::kProductIdOffset + 1] << 8));
    if (productId != handle->deviceInfo.productId)
        return KR_STATUS_MODEL_MISMATCH;

    korvan::ScopedLock lock(handle->decodeLock);
    const uint32_t pixels = handle->pixelCount;
    if (!handle->reflectCorrData) {
        handle->reflectCorrData = korvan::AllocateArray<uint16_t>(std::max<uint32_t>(pixels, 1));
        if (!handle->reflectCorrData)
            return KR_STATUS_NO_MEMORY;
    }
    const unsigned char* word = block + korvan::kHeaderBytes;
    for (uint32_t i = 0; i < pixels; ++i, word += 2)
        handle->reflectCorrData[i] = static_cast<uint16_t>(word[0] | (word[1] << 8));
    return KR_STATUS_OK;
}

// The file is untrusted: it must be a regular file of the format size before anything is read, and
// both are taken from the opened descriptor, whatever happens to the path meanwhile.
KORVAN_API unsigned int KrLib_SetReflectCorrFile(_KrDev* handle, const char* path)
{
    HandleCall call(handle, HandleLock::None);
    if (call.failed())
        return call.status();
    if (!path) {
        korvan::RemoveCorrection(handle);
        return KR_STATUS_OK;
    }
    FILE* opened = nullptr;
    int64_t fileSize = 0;
    if (unsigned int status = KrLib_Priv_OsDepOpenRegularFile(path, &opened, &fileSize))
        return status;
    korvan::FilePtr file(opened);
    const size_t expected = FormatSize(handle);
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) != expected)
        return KR_STATUS_INVALID_FILE_FORMAT;
    korvan::MallocPtr<unsigned char[]> buffer(static_cast<unsigned char*>(std::malloc(expected)));
    if (!buffer)
        return KR_STATUS_NO_MEMORY;
    if (std::fread(buffer.get(), 1, expected, file.get()) != expected)
        return KR_STATUS_FILE_IO_ERROR;
    file.reset();
    return KrLib_SetReflectCorrData(handle, buffer.get(), static_cast<unsigned int>(expected));
}

} // extern "C"
