// The "***ERROR:" line both tools print for a failed library call.
#include "error_report.h"

#include <cstdarg>
#include <cstdio>

namespace korvan::tools {

// Without a handle, the given hostError is the only detail. Zero means none, so the hex suffix is
// left out; a hostError of 13 prints as "(0x0000000D)".
void ReportStatus(unsigned int status, unsigned int hostError)
{
    const char* message = KrLib_GetErrorMessage(status);
    if (hostError == 0)
        std::fprintf(stderr, "***ERROR:%u: %s\n", status, message);
    else
        std::fprintf(stderr, "***ERROR:%u: %s (0x%08X)\n", status, message, hostError);
}

// The handle is queried only for the layer that failed. Sensor and firmware errors print in
// decimal, the V4L2 host error in hex, and other statuses print the message alone.
void ReportStatus(unsigned int status, _KrDev* handle)
{
    const char* message = KrLib_GetErrorMessage(status);
    switch (status) {
    case KR_STATUS_SENSOR_ERROR:
        std::fprintf(stderr, "***ERROR:%u: %s (%d)\n", status, message, KrLib_GetSensorError(handle));
        break;
    case KR_STATUS_V4L2_ERROR:
        std::fprintf(stderr, "***ERROR:%u: %s (0x%08X)\n", status, message, KrLib_GetHostError(handle));
        break;
    case KR_STATUS_FIRMWARE_ERROR:
        std::fprintf(stderr, "***ERROR:%u: %s (%d)\n", status, message,
                     static_cast<int>(KrLib_GetFirmwareError(handle)));
        break;
    default:
        std::fprintf(stderr, "***ERROR:%u: %s\n", status, message);
        break;
    }
}

// The newline is added here, so formats leave it out. Returning 1 lets main write `return
// ReportError(...)`.
int ReportError(const char* format, ...)
{
    std::fputs("***ERROR:", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n", stderr);
    return 1;
}

} // namespace korvan::tools
