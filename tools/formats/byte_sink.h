// Where a format writer puts its bytes: a file it creates, or a vector in memory.
#ifndef KORVAN_TOOLS_FORMATS_BYTE_SINK_H
#define KORVAN_TOOLS_FORMATS_BYTE_SINK_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace korvan::formats {

using Bytes = std::vector<unsigned char>;

// A stream of bytes that remembers its first failure. Writers append; Finish() says whether every
// byte reached its place.
class ByteSink {
public:
    // Writes to `path`, creating or truncating it. A sink that cannot open its file is failed at once.
    static ByteSink ToFile(const std::string& path);
    // Appends to `out` (cleared first).
    static ByteSink ToMemory(Bytes& out);

    ByteSink(ByteSink&& other) noexcept;
    ByteSink& operator=(ByteSink&&) = delete;
    ByteSink(const ByteSink&) = delete;
    ~ByteSink();

    void Write(const void* data, size_t size);
    // Flushes and closes a file; true when nothing failed since the sink was made.
    bool Finish();
    bool Failed() const { return !error_.empty(); }
    // Why the sink failed ("" while it has not).
    const std::string& Error() const { return error_; }

private:
    ByteSink() = default;
    void Fail(const std::string& what);

    std::FILE* file_ = nullptr;
    Bytes* memory_ = nullptr;
    std::string path_;
    std::string error_;
};

} // namespace korvan::formats

#endif // KORVAN_TOOLS_FORMATS_BYTE_SINK_H
