// The selectors of extension unit 4 and the sizes of the blocks they carry.
#ifndef KORVAN_CONTROL_XU_SELECTORS_H
#define KORVAN_CONTROL_XU_SELECTORS_H

#include <cstdint>

namespace korvan {

constexpr uint8_t kXuUnit = 4;

enum XuSelector : uint8_t {
    kXuDeviceInfo = 1,      // read, 24 bytes
    kXuActivity = 2,        // read, 1 byte
    kXuGetRequest = 3,      // write, 6 bytes
    kXuGetResponse4 = 4,    // read, 6 bytes: status and up to 4 data bytes
    kXuGetResponse32 = 5,   // read, 34 bytes: status and up to 32 data bytes
    kXuSetRequest4 = 6,     // write, 10 bytes
    kXuSetRequest32 = 7,    // write, 38 bytes
    kXuSetStatus = 8,       // read, 2 bytes
    kXuRunRequest = 9,      // write, 6 bytes
    kXuRunStatus = 10,      // read, 2 bytes
    kXuConfig = 11,         // read and write, 2 bytes
    kXuClock = 12,          // write, 8 bytes
};

constexpr uint16_t kDeviceInfoSize = 24;
constexpr uint16_t kActivitySize = 1;
constexpr uint16_t kConfigSize = 2;
constexpr uint16_t kClockSize = 8;

// Blocks on the extension unit are little-endian.
inline void PutLe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t GetLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace korvan

#endif // KORVAN_CONTROL_XU_SELECTORS_H
