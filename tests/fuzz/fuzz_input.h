// Reading a fuzzer's input as a few choices followed by payload bytes, and handing bytes to code
// that wants a path.
#ifndef KORVAN_TESTS_FUZZ_FUZZ_INPUT_H
#define KORVAN_TESTS_FUZZ_FUZZ_INPUT_H

#include "support/ready_handle.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korvan::fuzz {

// Takes bytes from the front; past the end every byte reads as zero.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The bytes as a regular file of their own, without touching the disk, reachable by a path.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        if (fd_ >= 0 && size > 0 && write(fd_, data, size) != static_cast<ssize_t>(size)) {
            close(fd_);
            fd_ = -1;
        }
        std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~MemoryFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    const char* path() const { return path_; }

private:
    int fd_;
    char path_[64];
};

// The product IDs of every model and converter (0x2320 twice: with and without its reference strip).
struct FuzzModel {
    uint16_t productId;
    bool refTempEnabled;
};
constexpr FuzzModel kModels[] = {{0x2300, true}, {0x2301, true}, {0x2302, true}, {0x2303, true},
                                 {0x2304, true}, {0x2305, true}, {0x2310, true}, {0x2320, true},
                                 {0x2320, false}};
constexpr size_t kModelCount = sizeof kModels / sizeof kModels[0];

// A ready handle of model `choice` (taken modulo the number of models).
inline korvan::test::HandlePtr MakeModelHandle(size_t choice)
{
    const FuzzModel& model = kModels[choice % kModelCount];
    korvan::test::HandleOptions options;
    options.refTempEnabled = model.refTempEnabled;
    return korvan::test::MakeReadyHandle(model.productId, options);
}

} // namespace korvan::fuzz

#endif // KORVAN_TESTS_FUZZ_FUZZ_INPUT_H
