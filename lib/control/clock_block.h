// The 8-byte clock block of the extension unit, built from a local date and time.
#ifndef KORVAN_CONTROL_CLOCK_BLOCK_H
#define KORVAN_CONTROL_CLOCK_BLOCK_H

#include "control/xu_selectors.h"
#include "korvan.h"

namespace korvan {

// Year (little-endian), month, day, day of week (0 = Sunday), hour, minute, second; no millisecond.
inline void MakeClockBlock(const DateTime& time, uint8_t block[kClockSize])
{
    PutLe16(block, time.year);
    block[2] = static_cast<uint8_t>(time.month);
    block[3] = static_cast<uint8_t>(time.day);
    block[4] = static_cast<uint8_t>(time.dayOfWeek);
    block[5] = static_cast<uint8_t>(time.hour);
    block[6] = static_cast<uint8_t>(time.minute);
    block[7] = static_cast<uint8_t>(time.second);
}

} // namespace korvan

#endif // KORVAN_CONTROL_CLOCK_BLOCK_H
