// A ready handle for a product ID without a camera, and a raw frame that fits it (white-box tests:
// only for tests declared INTERNAL).
#ifndef KORVAN_TESTS_SUPPORT_READY_HANDLE_H
#define KORVAN_TESTS_SUPPORT_READY_HANDLE_H

#include "core/internal.h"
#include "support/frame_builder.h"

#include <memory>

namespace korvan::test {

struct HandleRelease {
    void operator()(_KrDev* handle) const { KrLib_Release(handle); }
};
using HandlePtr = std::unique_ptr<_KrDev, HandleRelease>;

struct HandleOptions {
    uint16_t vendorId = KORVAN_VENDOR_ID;
    bool refTempEnabled = true; // read by the model table for product 0x2320 (type D or type B)
    bool ready = true;
};

// Creates a handle, gives it the IDs, applies the model table and marks it ready. Null on failure.
inline HandlePtr MakeReadyHandle(uint16_t productId, HandleOptions options = {})
{
    _KrDev* handle = nullptr;
    if (KrLib_CreateWithoutConnect(&handle) != KR_STATUS_OK)
        return nullptr;
    handle->deviceInfo.vendorId = options.vendorId;
    handle->deviceInfo.productId = productId;
    handle->refTempEnabled = options.refTempEnabled ? 1 : 0;
    KrLib_Priv_SetFrameSpecByVIDPID(handle);
    handle->ready.store(options.ready ? 1 : 0);
    return HandlePtr(handle);
}

// A zeroed raw frame of the handle's geometry, carrying the model's telemetry revision; for
// revision 14 the resolution flag is set, so the decode check picks resolution 100.
inline FrameBuilder FrameFor(const _KrDev* handle)
{
    FrameBuilder frame(handle->width, handle->height, handle->extraLines);
    frame.SetRevision(handle->telemetryRevision);
    if (handle->telemetryRevision == 14)
        frame.SetResolutionFlag(1);
    return frame;
}

} // namespace korvan::test

#endif // KORVAN_TESTS_SUPPORT_READY_HANDLE_H
