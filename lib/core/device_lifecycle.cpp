// Creating, invalidating and releasing handles, and the family check of vendor and product ID.
#include "core/internal.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Creation defaults that are not zero (everything else starts zeroed).
void SetDefaults(_KrDev* handle)
{
    handle->commandPollMs = 20;
    handle->decodeRangeLow = 28914;
    handle->decodeRangeHigh = 32114;
    handle->agcRangeLow = 0;
    handle->agcRangeHigh = 70315;
    handle->noiseFilter = 1;
    handle->noiseFilterThreshold = 50;
    handle->refTempEnabled = 1;
    handle->refBaseline = 0.0;
    handle->rgbOrder = 1;
    handle->readSpeed = 1.0;
}

// Lock objects are created with new and owned by the record; adopting them frees them.
template <typename T>
void Destroy(T*& object)
{
    std::unique_ptr<T> owned(object);
    object = nullptr;
}

template <typename T>
void FreeBuffer(T*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

} // namespace

extern "C" {

unsigned int KrLib_CreateWithoutConnect(_KrDev** out)
{
    if (!out)
        return KR_STATUS_NULL_POINTER;
    // Value-initialisation zeroes every field before the members' constructors run.
    std::unique_ptr<_KrDev> handle(new (std::nothrow) _KrDev());
    if (!handle)
        return KR_STATUS_NO_MEMORY;
    SetDefaults(handle.get());

    std::unique_ptr<PInProcMutex> controlLock(new (std::nothrow) PInProcMutex);
    std::unique_ptr<PInProcMutex> decodeLock(new (std::nothrow) PInProcMutex);
    std::unique_ptr<PInProcMutex> fileLock(new (std::nothrow) PInProcMutex);
    std::unique_ptr<PInProcCond> pauseAckCond(new (std::nothrow) PInProcCond);
    std::unique_ptr<PInProcCond> fileWakeCond(new (std::nothrow) PInProcCond);
    if (!controlLock || !decodeLock || !fileLock || !pauseAckCond || !fileWakeCond)
        return KR_STATUS_NO_MEMORY;
    handle->controlLock = controlLock.release();
    handle->decodeLock = decodeLock.release();
    handle->fileLock = fileLock.release();
    handle->pauseAckCond = pauseAckCond.release();
    handle->fileWakeCond = fileWakeCond.release();

    KrLib_Priv_OsDepCreateWithoutConnect(handle.get());
    *out = handle.release();
    return KR_STATUS_OK;
}

void KrLib_Release(_KrDev* handle)
{
    if (!handle)
        return;
    KrLib_CaptureRelease(handle);
    // A recording that was opened but never started, or a recorder the caller did not stop, still
    // holds its stream: close it so nothing leaks and written frames reach the file.
    if (handle->fileStream) {
        std::fclose(handle->fileStream);
        handle->fileStream = nullptr;
    }
    KrLib_Priv_OsDepRelease(handle);

    Destroy(handle->controlLock);
    Destroy(handle->decodeLock);
    Destroy(handle->fileLock);
    Destroy(handle->pauseAckCond);
    Destroy(handle->fileWakeCond);

    FreeBuffer(handle->tempTable);
    FreeBuffer(handle->levelBuffer);
    FreeBuffer(handle->agcRoiMask);
    FreeBuffer(handle->timeBasedTable);
    FreeBuffer(handle->circumferenceTable);
    FreeBuffer(handle->correctedFrame);
    FreeBuffer(handle->tempBuf2);
    FreeBuffer(handle->subtractionTable);
    FreeBuffer(handle->reflectAccum);
    FreeBuffer(handle->reflectCorrData);
    FreeBuffer(handle->radiometricTables.bandRadiance);
    FreeBuffer(handle->radiometricTables.objectWords);
    Destroy(handle->undistortion);
    Destroy(handle->windowFpaAvg);

    // The six reference moving averages are members: their rings go with the record.
    std::unique_ptr<_KrDev> record(handle);
}

void KrLib_Invalidate(_KrDev* handle)
{
    if (handle)
        handle->ready.store(0);
}

unsigned int KrLib_IsRealDevice(_KrDev* handle)
{
    return handle ? KrLib_Priv_OsDepIsRealDevice(handle) : 0;
}

int KrLib_Priv_CheckID(int vendorId, int productId)
{
    return vendorId == KORVAN_VENDOR_ID && ((productId >> 8) & 0xFF) == 0x23 ? 1 : 0;
}

void KrLib_ReleaseArray(void* array)
{
    std::free(array); // the device-list functions allocate their arrays with malloc
}

} // extern "C"
