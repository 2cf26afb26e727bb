// The frames a double camera sends: a fixed image pattern and the telemetry the kit reads.
#ifndef KORVAN_TESTS_DOUBLE_FRAME_PATTERN_H
#define KORVAN_TESTS_DOUBLE_FRAME_PATTERN_H

#include <cstddef>
#include <cstdint>

#include "double/stream_types.h"

namespace korvan_double {

// Image word at (x, y): the line in the high byte, the column in the low byte.
inline uint16_t PatternWord(uint32_t x, uint32_t y)
{
    return static_cast<uint16_t>(((y & 0xFF) << 8) | (x & 0xFF));
}

// Writes one whole raw frame (width x 2 x (height + extraLines) bytes): the pattern in the image
// lines (big-endian words), then telemetry: byte 0 zero, the revision at byte 1, TIME, an FFC state
// of "none under way", and the frame number at kFrameNumberOffset.
void PaintFrame(const StreamModel& model, uint32_t frameNumber, uint32_t timeMs, unsigned char* frame);

// Reads back the frame number the double wrote.
inline uint32_t FrameNumberOf(const StreamModel& model, const unsigned char* frame)
{
    const unsigned char* p = frame + static_cast<size_t>(model.width) * 2 * model.height + kFrameNumberOffset;
    return (static_cast<uint32_t>((p[2] << 8) | p[3]) << 16) | static_cast<uint32_t>((p[0] << 8) | p[1]);
}

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_FRAME_PATTERN_H
