// Helpers of discovery shared by the opening step, the scan, the device list and reconnection.
#ifndef KORVAN_CORE_DISCOVERY_H
#define KORVAN_CORE_DISCOVERY_H

#include "core/internal.h"

#include <map>
#include <string>

// Device path -> the caller's handle on it, for one device-list call.
struct KrKnownPaths {
    std::map<std::string, _KrDev*> handles;
};

namespace korvan {

constexpr size_t kSysfsProductSize = 64; // the product string, at most 63 characters

// Reads the USB identity of video device `index` from sysfs; 1 on success, 0 on any failure.
int ReadSysfsIdentity(int index, unsigned int* vendorId, unsigned int* productId, char* product);

// Whether the path exists (stat succeeds).
bool DeviceFileExists(const char* path);

} // namespace korvan

#endif // KORVAN_CORE_DISCOVERY_H
