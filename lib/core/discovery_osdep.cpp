// The Linux side of discovery: the USB identity of a video device in sysfs, the device file's
// existence, and opening it.
#include "core/owned.h"
#include "core/discovery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The first line of a sysfs file, at most 63 characters; false when it cannot be opened or read.
bool ReadFirstLine(const char* path, char (&line)[korvan::kSysfsProductSize])
{
    korvan::FilePtr file(std::fopen(path, "re"));
    return file && std::fgets(line, sizeof line, file.get()) != nullptr;
}

bool ReadHexFile(const char* path, unsigned int* value)
{
    char line[korvan::kSysfsProductSize];
    return ReadFirstLine(path, line) && std::sscanf(line, "%x", value) == 1;
}

} // namespace

namespace korvan {

int ReadSysfsIdentity(int index, unsigned int* vendorId, unsigned int* productId, char* product)
{
    char directory[256];
    int length = std::snprintf(directory, sizeof directory, "/sys/class/video4linux/video%d/device/../", index);
    if (length < 0 || static_cast<size_t>(length) >= sizeof directory)
        return 0;
    char path[768];
    std::snprintf(path, sizeof path, "%s/idVendor", directory);
    if (!ReadHexFile(path, vendorId))
        return 0;
    std::snprintf(path, sizeof path, "%s/idProduct", directory);
    if (!ReadHexFile(path, productId))
        return 0;
    std::snprintf(path, sizeof path, "%s/product", directory);
    char line[kSysfsProductSize];
    if (!ReadFirstLine(path, line))
        return 0;
    // Only a real line end is dropped: a line cut at 63 characters keeps its last one.
    size_t end = std::strlen(line);
    if (end > 0 && line[end - 1] == '\n')
        line[end - 1] = '\0';
    std::memcpy(product, line, std::strlen(line) + 1);
    return 1;
}

bool DeviceFileExists(const char* path)
{
    struct stat info{};
    return stat(path, &info) == 0;
}

} // namespace korvan

extern "C" unsigned int KrLib_Priv_OsDepCreate(_KrDev* handle, DeviceOpenInfo* info)
{
    errno = 0;
    const int fd = open(info->devicePath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        info->hostError = static_cast<uint32_t>(errno);
        return KrLib_Priv_OsDepHostErrorToStatus(errno);
    }
    handle->deviceFd.reset(fd);
    std::memcpy(handle->devicePath, info->devicePath, sizeof handle->devicePath);
    handle->devicePath[sizeof handle->devicePath - 1] = '\0';
    return KR_STATUS_OK;
}
