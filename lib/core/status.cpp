// Status codes, their messages, and the handle's error group.
#include "core/handle_call.h"

namespace {

// Pairs a status code with its fixed message; kStatusMessages is a list of these, scanned
// linearly.
struct StatusMessage {
    unsigned int code;
    const char* text;
};

// Searched in this order; any code not listed (26 among them) is "unknown".
constexpr StatusMessage kStatusMessages[] = {
    {KR_STATUS_OK, "ok"},
    {KR_STATUS_INTERNAL_ERROR, "internal error"},
    {KR_STATUS_NO_MEMORY, "no memory"},
    {KR_STATUS_DEVICE_NOT_FOUND, "device not found"},
    {KR_STATUS_DEVICE_NOT_READY, "device not ready"},
    {KR_STATUS_DEVICE_UNSUPPORTED, "device unsupported"},
    {KR_STATUS_NOT_ENOUGH_SIZE, "not enough size"},
    {KR_STATUS_NOT_YET, "not yet"},
    {KR_STATUS_V4L2_ERROR, "V4L2 error"},
    {KR_STATUS_FIRMWARE_ERROR, "firmware error"},
    {KR_STATUS_SENSOR_ERROR, "sensor error"},
    {KR_STATUS_NULL_POINTER, "null pointer"},
    {KR_STATUS_INVALID_VALUE, "invalid value"},
    {KR_STATUS_INVALID_STATE, "invalid state"},
    {KR_STATUS_FILE_IO_ERROR, "file I/O error"},
    {KR_STATUS_INVALID_FILE_FORMAT, "invalid file format"},
    {KR_STATUS_END_OF_FILE, "end of file"},
};

} // namespace

extern "C" {

// Returns the text of the first entry whose code matches. The pointer refers to a string literal,
// so it stays valid for the whole program and must not be freed.
const char* KrLib_GetErrorMessage(unsigned int code)
{
    for (const StatusMessage& entry : kStatusMessages) {
        if (entry.code == code)
            return entry.text;
    }
    return "unknown";
}

unsigned int KrLib_GetHostError(_KrDev* handle)
{
    // The field is read with an atomic load, which is why no handle lock is requested.
    return korvan::HandleGet<unsigned int>(handle, korvan::HandleLock::None, 0,
                                           [](_KrDev* h) { return h->hostError.load(); });
}

unsigned char KrLib_GetFirmwareError(_KrDev* handle)
{
    return korvan::HandleGet<unsigned char>(handle, korvan::HandleLock::None, 0,
                                            [](_KrDev* h) { return h->firmwareError.load(); });
}

int KrLib_GetSensorError(_KrDev* handle)
{
    return korvan::HandleGet<int>(handle, korvan::HandleLock::None, 0,
                                  [](_KrDev* h) { return h->sensorError.load(); });
}

// Resets all three error fields together. A null handle is silently ignored, since the function
// has no status to return.
void KrLib_Priv_ClearError(_KrDev* handle)
{
    if (!handle)
        return;
    handle->hostError = 0;
    handle->sensorError = 0;
    handle->firmwareError = 0;
}

// Any nonzero OS error becomes the single V4L2 error status, so the exact code is not kept in the
// status.
unsigned int KrLib_Priv_OsDepHostErrorToStatus(int osError)
{
    return osError == 0 ? KR_STATUS_OK : KR_STATUS_V4L2_ERROR;
}

// Stores the raw OS error on the handle before mapping it, so KrLib_GetHostError can report it
// later. The handle must not be null, as it is dereferenced without a check.
unsigned int KrLib_Priv_HostErrorToStatus(_KrDev* handle, int osError)
{
    handle->hostError = static_cast<uint32_t>(osError);
    return KrLib_Priv_OsDepHostErrorToStatus(osError);
}

} // extern "C"
