// Buffer mappings the library holds on double cameras, and the raw memory calls behind them.
#ifndef KORVAN_TESTS_DOUBLE_STREAM_MAPPINGS_H
#define KORVAN_TESTS_DOUBLE_STREAM_MAPPINGS_H

#include <cstddef>

namespace korvan_double {

// The kernel's mmap, munmap and close, bypassing the double's own interposers (which may hold the
// double's lock when the streaming part runs).
void* RawMmap(void* address, size_t length, int prot, int flags, int fd, long long offset);
int RawMunmap(void* address, size_t length);
int RawClose(int fd);

// Every live application mapping of a camera buffer, with the camera stream that granted it
// (null once that stream is gone, e.g. the device file was closed first).
void RegisterMapping(void* address, size_t length, const void* owner);
bool IsCameraMapping(void* address);
// Unmaps and forgets a camera mapping; returns false when the address is not one.
bool UnmapCameraMapping(void* address, size_t length, int* error);
size_t LiveMappingsOf(const void* owner);
size_t LiveMappings();
void OrphanMappings(const void* owner);

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_STREAM_MAPPINGS_H
