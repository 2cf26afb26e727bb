// Temperature-table words and the orientation rule: pixel i of the image goes to position i of a
// table, or to pixelCount - 1 - i when the handle is upside down (a rotation by 180 degrees).
#ifndef KORVAN_DECODE_TABLE_ORIENTATION_H
#define KORVAN_DECODE_TABLE_ORIENTATION_H

#include "decode/telemetry.h"

#include <cstdint>

namespace korvan {

// Table words are little-endian whatever the host.
inline void StoreLittleEndian16(unsigned char* p, uint16_t word)
{
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
}

inline uint16_t LoadLittleEndian16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline unsigned OrientedIndex(unsigned i, unsigned pixelCount, bool upsideDown)
{
    return upsideDown ? pixelCount - 1 - i : i;
}

// Calls body(i, position) for every pixel i with its position under the orientation rule. The
// orientation is decided once, outside the loop, so each loop stays a straight pass.
template <typename Body>
inline void ForEachOriented(unsigned pixelCount, bool upsideDown, Body&& body)
{
    if (upsideDown) {
        for (unsigned i = 0; i < pixelCount; ++i)
            body(i, pixelCount - 1 - i);
    } else {
        for (unsigned i = 0; i < pixelCount; ++i)
            body(i, i);
    }
}

// Writes big-endian image words as little-endian words in the orientation rule (the raw counts
// of output mode 0, and the type B table without window correction).
inline void CopyImageWordsOriented(const unsigned char* image, unsigned char* out, unsigned pixelCount,
                                   bool upsideDown)
{
    ForEachOriented(pixelCount, upsideDown, [&](unsigned i, unsigned position) {
        StoreLittleEndian16(out + 2 * position, ReadBigEndian16(image + 2 * i));
    });
}

} // namespace korvan

#endif // KORVAN_DECODE_TABLE_ORIENTATION_H
