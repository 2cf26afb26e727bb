// The one deleter of each resource kind the library owns through std::unique_ptr: malloc'd memory and
// stdio streams.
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
using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace korvan

#endif // KORVAN_CORE_OWNED_H
