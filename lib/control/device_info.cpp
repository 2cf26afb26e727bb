// Reading the camera's 24-byte device information block into the handle while it is being opened.
#include "control/xu_selectors.h"
#include "core/handle_call.h"

#include <cstring>

extern "C" unsigned int KrLib_Priv_DeviceGetInfo(_KrDev* handle)
{
    // No lock: the handle is being opened and no other thread can see it yet.
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kQuietCall);
    if (call.failed())
        return call.status();
    uint8_t block[korvan::kDeviceInfoSize] = {};
    const unsigned int status = KrLib_Priv_XuGetProp(handle, korvan::kXuDeviceInfo, korvan::kDeviceInfoSize, block);
    if (status != KR_STATUS_OK)
        return status;
    KrDeviceInfo& info = handle->deviceInfo;
    info.vendorId = korvan::GetLe16(block);
    info.productId = korvan::GetLe16(block + 2);
    info.releaseNumber = korvan::GetLe16(block + 4);
    info.firmwareVersion = korvan::GetLe16(block + 6);
    uint64_t serial = 0;
    for (int i = 0; i < 4; ++i) {
        info.serialWords[i] = korvan::GetLe16(block + 8 + 2 * i);
        serial |= static_cast<uint64_t>(info.serialWords[i]) << (16 * i);
    }
    info.infoFlags = block[16];
    std::memcpy(info.reserved, block + 17, sizeof info.reserved);
    handle->serialNumber = serial;
    return KR_STATUS_OK;
}
