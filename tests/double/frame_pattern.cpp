// The frames a double camera sends: a fixed image pattern and the telemetry the kit reads.
#include "double/frame_pattern.h"

#include <cstring>

namespace korvan_double {
namespace {

constexpr unsigned kTimeOffset = 2;
constexpr unsigned kStatusLowByte = 7;
constexpr unsigned char kNoFfcUnderWay = 3 << 4;

void PutBigEndian16(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

// Telemetry 32-bit values are two big-endian words, the low-order word first.
void PutTelemetry32(unsigned char* p, uint32_t value)
{
    PutBigEndian16(p, static_cast<uint16_t>(value));
    PutBigEndian16(p + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace

void PaintFrame(const StreamModel& model, uint32_t frameNumber, uint32_t timeMs, unsigned char* frame)
{
    unsigned char* word = frame;
    for (uint32_t y = 0; y < model.height; ++y)
        for (uint32_t x = 0; x < model.width; ++x, word += 2)
            PutBigEndian16(word, PatternWord(x, y));

    unsigned char* telemetry = word;
    std::memset(telemetry, 0, static_cast<size_t>(model.width) * 2 * model.extraLines);
    telemetry[1] = model.telemetryRevision;
    PutTelemetry32(telemetry + kTimeOffset, timeMs);
    telemetry[kStatusLowByte] = kNoFfcUnderWay;
    PutTelemetry32(telemetry + kFrameNumberOffset, frameNumber);
}

} // namespace korvan_double
