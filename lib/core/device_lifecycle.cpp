// Creating, invalidating and releasing handles, and the family check of vendor and product ID.
#include "core/model_table.h"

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
    KrLib_Priv_OsDepCreateWithoutConnect(handle.get());

    *out = handle.release();
    return KR_STATUS_OK;
}

void KrLib_Release(_KrDev* handle)
{
    if (!handle)
        return;
    // What runs ends in order first: the capture session joins its thread, and stops the player or
    // the recorder a caller left running. Every resource of the record then goes with it.
    KrLib_CaptureRelease(handle);
    KrLib_Priv_OsDepRelease(handle);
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
    // Only the 16 bits a USB descriptor holds are looked at.
    return vendorId == KORVAN_VENDOR_ID &&
                   korvan::InModelFamily(static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId))
               ? 1
               : 0;
}

void KrLib_ReleaseArray(void* array)
{
    std::free(array); // the device-list functions allocate their arrays with malloc
}

} // extern "C"
