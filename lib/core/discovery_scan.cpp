// The device scan: opens every supported camera among /dev/video0 to /dev/video31 that the caller
// does not hold yet. Every index is looked at: device numbers have gaps (an unplugged camera, a
// platform device such as a board's own camera without a USB identity), and a camera after a gap is
// as much connected as one before it.
#include "core/discovery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxVideoIndex = 31;

// A null-terminated, malloc'ed array of handles, as the caller receives it.
class HandleList {
public:
    HandleList() = default;
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList()
    {
        // Only a list that was never handed over still owns its handles.
        for (unsigned int i = 0; i < count_; ++i)
            KrLib_Release(entries_[i]);
        std::free(entries_);
    }

    bool Append(_KrDev* handle)
    {
        auto* grown = static_cast<_KrDev**>(std::realloc(entries_, (count_ + 2) * sizeof(_KrDev*)));
        if (!grown)
            return false;
        entries_ = grown;
        entries_[count_++] = handle;
        entries_[count_] = nullptr;
        return true;
    }

    unsigned int count() const { return count_; }

    _KrDev** Release()
    {
        _KrDev** entries = entries_;
        entries_ = nullptr;
        count_ = 0;
        return entries;
    }

private:
    _KrDev** entries_ = nullptr;
    unsigned int count_ = 0;
};

} // namespace

extern "C" unsigned int KrLib_Priv_OsDepGetDevices(unsigned int /*useCount*/, _KrDev*** list, unsigned int* count,
                                                   KrKnownPaths* known, unsigned int* hostError)
{
    if (!list || !count || !hostError)
        return KR_STATUS_NULL_POINTER;
    HandleList found;
    uint32_t lastOpenError = 0;
    for (int index = 0; index <= kMaxVideoIndex; ++index) {
        DeviceOpenInfo info{};
        std::snprintf(info.devicePath, sizeof info.devicePath, "/dev/video%d", index);
        unsigned int vendorId = 0;
        unsigned int productId = 0;
        char product[korvan::kSysfsProductSize] = {};
        // No USB video device here (any more): a handle the caller holds for this path stays among
        // the removed ones.
        if (!korvan::ReadSysfsIdentity(index, &vendorId, &productId, product))
            continue;
        // A camera the caller holds and that is still there is kept as it is, not opened again.
        if (known && known->handles.erase(info.devicePath) > 0)
            continue;
        if (!KrLib_Priv_CheckID(static_cast<int>(vendorId), static_cast<int>(productId)))
            continue;
        _KrDev* handle = nullptr;
        if (KrLib_Priv_Create(&handle, &info) != KR_STATUS_OK) {
            lastOpenError = info.hostError;
            continue;
        }
        std::memcpy(handle->deviceName, product, sizeof product);
        if (!found.Append(handle)) {
            KrLib_Release(handle);
            return KR_STATUS_NO_MEMORY;
        }
    }

    *count = found.count();
    if (found.count() > 0) {
        *list = found.Release();
        return KR_STATUS_OK;
    }
    if (lastOpenError != 0) {
        *hostError = lastOpenError;
        return KR_STATUS_V4L2_ERROR;
    }
    return KR_STATUS_DEVICE_NOT_FOUND;
}
