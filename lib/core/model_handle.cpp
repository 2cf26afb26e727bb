// KrLib_CreateForModel: a ready handle for a model of the family without a camera, for programs that
// make or receive frames themselves (a simulator, a network source) and decode or record them.
#include "core/internal.h"

#include <memory>

namespace {

// What a camera of the supported firmware reports as its USB release.
constexpr uint16_t kReleaseNumber = 0x0100;

struct HandleRelease {
    void operator()(_KrDev* handle) const { KrLib_Release(handle); }
};

} // namespace

extern "C" unsigned int KrLib_CreateForModel(unsigned short productId, const unsigned short* serial,
                                             unsigned int referenceStrip, _KrDev** out)
{
    if (!out)
        return KR_STATUS_NULL_POINTER;
    if (!KrLib_Priv_CheckID(KORVAN_VENDOR_ID, productId))
        return KR_STATUS_DEVICE_UNSUPPORTED;
    _KrDev* created = nullptr;
    const unsigned int status = KrLib_CreateWithoutConnect(&created);
    if (status != KR_STATUS_OK)
        return status;
    std::unique_ptr<_KrDev, HandleRelease> handle(created);

    KrDeviceInfo& info = handle->deviceInfo;
    info.vendorId = KORVAN_VENDOR_ID;
    info.productId = productId;
    info.releaseNumber = kReleaseNumber;
    info.firmwareVersion = static_cast<uint16_t>(KrLib_GetSupportedFWVersion());
    uint64_t serialNumber = 0;
    for (int i = 0; serial && i < 4; ++i) {
        info.serialWords[i] = serial[i];
        serialNumber |= static_cast<uint64_t>(serial[i]) << (16 * i);
    }
    handle->serialNumber = serialNumber;
    handle->refTempEnabled = referenceStrip ? 1 : 0;
    KrLib_Priv_SetFrameSpecByVIDPID(handle.get());
    // Without its per-pixel buffers the handle could not decode: report it now rather than later.
    if (!handle->levelBuffer || !handle->agcRoiMask)
        return KR_STATUS_NO_MEMORY;
    handle->ready.store(1);
    *out = handle.release();
    return KR_STATUS_OK;
}
