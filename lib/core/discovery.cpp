// Opening one camera: by its device file path, and the opening step that every way in ends in.
#include "core/discovery.h"
#include "core/model_table.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kDevicePrefix[] = "/dev/video";
// sizeof counts the terminating null, so one less is the number of characters compared; sscanf
// then reads the index right after them, as 3 from /dev/video3.
constexpr size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;

} // namespace

extern "C" {

// Every failure after the handle is made releases it and returns the status, so *out is written
// only on success; the device file is opened only after the library use count is taken.
unsigned int KrLib_Priv_Create(_KrDev** out, DeviceOpenInfo* info)
{
    _KrDev* handle = nullptr;
    unsigned int status = KrLib_CreateWithoutConnect(&handle);
    if (status != KR_STATUS_OK)
        return status;
    status = KrLib_Priv_Init(&info->hostError);
    if (status != KR_STATUS_OK) {
        KrLib_Release(handle);
        return status;
    }
    handle->ready.store(1);

    status = KrLib_Priv_OsDepCreate(handle, info);
    if (status != KR_STATUS_OK) {
        KrLib_Release(handle);
        return status;
    }
    // Only a real device is asked for its information and firmware; otherwise deviceInfo keeps
    // what the unconnected handle was created with.
    if (KrLib_Priv_OsDepIsRealDevice(handle)) {
        status = KrLib_Priv_DeviceGetInfo(handle);
        if (status != KR_STATUS_OK) {
            KrLib_Release(handle);
            return status;
        }
        // Firmware older than KrLib_GetSupportedFWVersion is refused: the handle is marked not
        // ready again before it is released, and the caller gets DEVICE_UNSUPPORTED.
        if (handle->deviceInfo.firmwareVersion < KrLib_GetSupportedFWVersion()) {
            handle->ready.store(0);
            KrLib_Release(handle);
            return KR_STATUS_DEVICE_UNSUPPORTED;
        }
    }
    KrLib_Priv_SetFrameSpecByVIDPID(handle);
    if (korvan::ModelRowOf(*handle).setsClock)
        KrLib_Priv_SetTime(handle); // a clock that cannot be set does not stop the camera from working
    *out = handle;
    return KR_STATUS_OK;
}

unsigned int KrLib_GetDeviceByDeviceFile(const char* path, _KrDev** handle, unsigned int* hostError)
{
    if (!path || !handle || !hostError)
        return KR_STATUS_NULL_POINTER;
    int index = 0;
    // A path that is not /dev/video followed by a number, or that does not exist, is not found,
    // and hostError is left untouched on these early returns.
    if (std::strncmp(path, kDevicePrefix, kDevicePrefixLength) != 0 ||
        std::sscanf(path + kDevicePrefixLength, "%d", &index) != 1 || !korvan::DeviceFileExists(path))
        return KR_STATUS_DEVICE_NOT_FOUND;

    unsigned int vendorId = 0;
    unsigned int productId = 0;
    char product[korvan::kSysfsProductSize] = {};
    if (!korvan::ReadSysfsIdentity(index, &vendorId, &productId, product) ||
        !KrLib_Priv_CheckID(static_cast<int>(vendorId), static_cast<int>(productId)))
        return KR_STATUS_DEVICE_NOT_FOUND;

    DeviceOpenInfo info{};
    // devicePath holds at most 255 characters plus the terminator, so a longer path is refused
    // rather than cut.
    if (std::strlen(path) >= sizeof info.devicePath)
        return KR_STATUS_DEVICE_NOT_FOUND;
    std::memcpy(info.devicePath, path, std::strlen(path) + 1);

    _KrDev* opened = nullptr;
    const unsigned int status = KrLib_Priv_Create(&opened, &info);
    if (status != KR_STATUS_OK) {
        *hostError = info.hostError;
        return status;
    }
    std::memcpy(opened->deviceName, product, sizeof product);
    *handle = opened;
    return KR_STATUS_OK;
}

} // extern "C"
