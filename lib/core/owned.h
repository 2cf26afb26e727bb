// The owners of each resource kind the library holds: malloc'd memory and stdio streams through
// std::unique_ptr with the one deleter of their kind, and operating-system descriptors.
#ifndef KORVAN_CORE_OWNED_H
#define KORVAN_CORE_OWNED_H

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace korvan {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Closes a stream whose close status nobody needs (a read-only or abandoned stream); a writer that
// must report a failed close calls fclose itself.
struct FileCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;
template <typename T>
using MallocArray = std::unique_ptr<T[], FreeDeleter>;
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Allocates n elements of T with malloc (uninitialised); empty when out of memory.
template <typename T>
MallocArray<T> AllocateArray(size_t n)
{
    return MallocArray<T>(static_cast<T*>(std::malloc(n * sizeof(T))));
}

// Closes an operating-system descriptor (device_lifecycle_osdep.cpp).
void CloseDescriptor(int descriptor);

// Owns an open descriptor, or none (-1).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : descriptor_(descriptor) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    void reset(int descriptor = -1)
    {
        if (descriptor_ >= 0)
            CloseDescriptor(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};

} // namespace korvan

#endif // KORVAN_CORE_OWNED_H
