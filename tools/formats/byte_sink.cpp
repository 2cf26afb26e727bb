// Where a format writer puts its bytes: a file it creates, or a vector in memory.
#include "byte_sink.h"

#include <cerrno>
#include <cstring>

namespace korvan::formats {

ByteSink ByteSink::ToFile(const std::string& path)
{
    ByteSink sink;
    sink.path_ = path;
    // The file is opened in binary mode and created or truncated. If opening fails, the sink
    // records its error with the errno text.
    sink.file_ = std::fopen(path.c_str(), "wb");
    if (sink.file_ == nullptr)
        sink.Fail("cannot create");
    return sink;
}

ByteSink ByteSink::ToMemory(Bytes& out)
{
    ByteSink sink;
    // Cleared so the vector ends up holding only this sink's bytes.
    out.clear();
    sink.memory_ = &out;
    return sink;
}

ByteSink::ByteSink(ByteSink&& other) noexcept
    : file_(other.file_), memory_(other.memory_), path_(std::move(other.path_)), error_(std::move(other.error_))
{
    // The moved-from sink no longer owns the file, so its destructor cannot close it a second
    // time.
    other.file_ = nullptr;
    other.memory_ = nullptr;
}

ByteSink::~ByteSink()
{
    // A file that was never passed to Finish is closed here, and any error is not reported.
    if (file_ != nullptr)
        std::fclose(file_);
}

void ByteSink::Fail(const std::string& what)
{
    // Only the first failure is kept. errno is read here, so Fail must be called straight after
    // the call that failed. A memory sink names itself "memory".
    if (error_.empty())
        error_ = what + " " + (path_.empty() ? std::string("memory") : path_) + ": " + std::strerror(errno);
}

void ByteSink::Write(const void* data, size_t size)
{
    // After a failure, later writes are ignored, so the first error stays the one reported.
    if (Failed() || size == 0)
        return;
    if (memory_ != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        memory_->insert(memory_->end(), bytes, bytes + size);
    } else if (std::fwrite(data, 1, size, file_) != size) {
        Fail("cannot write");
    }
}

bool ByteSink::Finish()
{
    if (file_ != nullptr) {
        if (std::fflush(file_) != 0)
            Fail("cannot write");
        if (std::fclose(file_) != 0)
            Fail("cannot close");
        // Cleared so that a second Finish, or the destructor, does not close the file again.
        file_ = nullptr;
    }
    return !Failed();
}

} // namespace korvan::formats
