// The device list: every supported camera as an open handle, and the hot-plug difference against the
// handles a caller already holds.
#include "core/discovery.h"

#include <cstdlib>
#include <new>

namespace {

// Ends a library use count when the scan is done, on every path out.
class UseCountScope {
public:
    explicit UseCountScope(unsigned int* hostError) : status_(KrLib_Priv_Init(hostError)) {}
    ~UseCountScope()
    {
        if (status_ == KR_STATUS_OK)
            KrLib_Priv_UnInit();
    }
    UseCountScope(const UseCountScope&) = delete;
    UseCountScope& operator=(const UseCountScope&) = delete;
    unsigned int status() const { return status_; }

private:
    unsigned int status_;
};

void ReleaseHandles(_KrDev** list, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        KrLib_Release(list[i]);
    KrLib_ReleaseArray(list);
}

// The scan proper, with the caller's handles as known paths; the use count is held only around it.
unsigned int Scan(KrKnownPaths& known, _KrDev*** list, unsigned int* count, unsigned int* hostError)
{
    UseCountScope useCount(hostError);
    if (useCount.status() != KR_STATUS_OK)
        return useCount.status();
    return KrLib_Priv_OsDepGetDevices(0, list, count, &known, hostError);
}

} // namespace

extern "C" {

unsigned int KrLib_GetDevicesDiff(_KrDev*** added, unsigned int* addedCount, _KrDev*** removed,
                                  unsigned int* removedCount, _KrDev** current, int currentCount,
                                  unsigned int* hostError)
{
    if (!added || !addedCount || !hostError)
        return KR_STATUS_NULL_POINTER;
    KrKnownPaths known;
    try {
        for (int i = 0; current && i < currentCount; ++i) {
            if (current[i])
                known.handles.insert_or_assign(current[i]->devicePath, current[i]);
        }
    } catch (const std::bad_alloc&) {
        return KR_STATUS_NO_MEMORY;
    }

    _KrDev** list = nullptr;
    unsigned int count = 0;
    const unsigned int status = Scan(known, &list, &count, hostError);
    if (status != KR_STATUS_OK && status != KR_STATUS_DEVICE_NOT_FOUND)
        return status;

    _KrDev** removedList = nullptr;
    if (removed && !known.handles.empty()) {
        removedList = static_cast<_KrDev**>(std::malloc(known.handles.size() * sizeof(_KrDev*)));
        if (!removedList) {
            // The caller never sees the cameras this call opened: close them again.
            ReleaseHandles(list, count);
            return KR_STATUS_NO_MEMORY;
        }
        size_t i = 0;
        for (const auto& [path, handle] : known.handles)
            removedList[i++] = handle;
    }

    *added = status == KR_STATUS_OK ? list : nullptr;
    *addedCount = count;
    if (removed)
        *removed = removedList;
    if (removedCount)
        *removedCount = static_cast<unsigned int>(known.handles.size());
    return status;
}

unsigned int KrLib_GetDevices(_KrDev*** list, unsigned int* count, unsigned int* hostError)
{
    return KrLib_GetDevicesDiff(list, count, nullptr, nullptr, nullptr, 0, hostError);
}

} // extern "C"
