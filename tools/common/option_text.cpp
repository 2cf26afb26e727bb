// Small pieces both tools need: prefix options, opening the first or a named camera, a resuming sleep.
#include "option_text.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace korvan::tools {

// Only the first strlen(option) characters are compared, so "--dev=/dev/video2" matches "--dev=",
// and an empty option matches any argument.
bool MatchesOption(const char* arg, const char* option)
{
    return std::strncmp(arg, option, std::strlen(option)) == 0;
}

// On any failure *handle is left as it was. With a path, no device list is fetched.
unsigned int OpenCamera(const char* devicePath, _KrDev** handle, unsigned int* hostError)
{
    if (devicePath)
        return KrLib_GetDeviceByDeviceFile(devicePath, handle, hostError);

    _KrDev** list = nullptr;
    unsigned int count = 0;
    unsigned int status = KrLib_GetDevices(&list, &count, hostError);
    if (status != KR_STATUS_OK)
        return status;
    // An empty list is still handed to KrLib_ReleaseArray, even when it is null.
    if (count == 0 || !list) {
        KrLib_ReleaseArray(list);
        return KR_STATUS_DEVICE_NOT_FOUND;
    }
    // Entries 1 to count-1 are released. list[0] passes to the caller, and then only the array is
    // released.
    for (unsigned int i = 1; i < count; ++i)
        KrLib_Release(list[i]);
    *handle = list[0];
    KrLib_ReleaseArray(list);
    return KR_STATUS_OK;
}

void SleepMs(unsigned int ms)
{
    // 2500 ms becomes 2 s and 500000000 ns. After EINTR the sleep goes on with the time remaining,
    // while any other error ends it.
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR)
        request = remaining;
}

} // namespace korvan::tools
