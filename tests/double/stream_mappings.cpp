// Buffer mappings the library holds on double cameras, and the raw memory calls behind them.
#include "double/stream_mappings.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvan_double {
namespace {

// The mapped length, and the engine that granted the mapping (null after OrphanMappings).
struct Mapping {
    size_t length;
    const void* owner;
};

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Keyed by the start address the application received.
std::map<void*, Mapping>& Registry()
{
    static auto* registry = new std::map<void*, Mapping>; // outlives every static destructor
    return *registry;
}

} // namespace

void* RawMmap(void* address, size_t length, int prot, int flags, int fd, long long offset)
{
    const long result = syscall(SYS_mmap, address, length, prot, flags, fd, offset);
    // syscall returns -1 with errno set on failure, which becomes MAP_FAILED here.
    return result == -1 ? MAP_FAILED : reinterpret_cast<void*>(result);
}

int RawMunmap(void* address, size_t length)
{
    return static_cast<int>(syscall(SYS_munmap, address, length));
}

int RawClose(int fd)
{
    return static_cast<int>(syscall(SYS_close, fd));
}

void RegisterMapping(void* address, size_t length, const void* owner)
{
    std::lock_guard lock(RegistryMutex());
    Registry()[address] = {length, owner};
}

bool IsCameraMapping(void* address)
{
    std::lock_guard lock(RegistryMutex());
    return Registry().count(address) != 0;
}

bool UnmapCameraMapping(void* address, size_t length, int* error)
{
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(address);
    if (it == Registry().end())
        return false;
    *error = 0;
    // A failed unmap, or one shorter than the registered length, keeps the entry, so it still
    // counts as live.
    if (RawMunmap(address, length) != 0)
        *error = errno;
    else if (length >= it->second.length)
        Registry().erase(it);
    return true;
}

// RequestBuffers uses this count to answer EBUSY while any mapping from this engine remains.
size_t LiveMappingsOf(const void* owner)
{
    std::lock_guard lock(RegistryMutex());
    size_t count = 0;
    for (const auto& [address, mapping] : Registry())
        count += mapping.owner == owner ? 1 : 0;
    return count;
}

size_t LiveMappings()
{
    std::lock_guard lock(RegistryMutex());
    return Registry().size();
}

// Entries survive with a null owner, so IsCameraMapping and UnmapCameraMapping still recognize
// them after the engine is gone.
void OrphanMappings(const void* owner)
{
    std::lock_guard lock(RegistryMutex());
    for (auto& [address, mapping] : Registry())
        if (mapping.owner == owner)
            mapping.owner = nullptr;
}

} // namespace korvan_double
