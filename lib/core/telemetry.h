// The telemetry block of a raw frame, read through named fields. Every reader of telemetry in the
// kit (decode check, converters, recorder, tools) goes through this one reader.
#ifndef KORVAN_CORE_TELEMETRY_H
#define KORVAN_CORE_TELEMETRY_H

#include <cstdint>

namespace korvan {

// Byte offsets from the start of the first extra line.
namespace telemetry_offset {
constexpr unsigned revision = 1;
constexpr unsigned time = 2;
constexpr unsigned status = 6;
constexpr unsigned fpaTemp = 48;
constexpr unsigned housingTemp = 52;
constexpr unsigned fpaTempAtFfc = 58;
constexpr unsigned timeAtFfc = 60;
constexpr unsigned housingTempAtFfc = 64;
constexpr unsigned word165 = 330;        // type D: zero lets readings below the reference spread
constexpr unsigned resolutionFlag = 418; // revision 14 only
} // namespace telemetry_offset

// Words in a raw frame are big-endian.
inline uint16_t ReadBigEndian16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// A 32-bit telemetry value is two big-endian words, the low-order word first.
inline uint32_t ReadTelemetry32(const unsigned char* p)
{
    return (static_cast<uint32_t>(ReadBigEndian16(p + 2)) << 16) | ReadBigEndian16(p);
}

class Telemetry {
public:
    explicit Telemetry(const unsigned char* block) : block_(block) {}

    const unsigned char* data() const { return block_; }
    uint8_t revision() const { return block_[telemetry_offset::revision]; }
    uint32_t time() const { return ReadTelemetry32(block_ + telemetry_offset::time); } // TIME, ms
    uint32_t status() const { return ReadTelemetry32(block_ + telemetry_offset::status); }
    // FFC state FCS: bits 4-5 of the status's low-order word; 3 when no FFC is under way.
    unsigned ffcState() const { return (block_[telemetry_offset::status + 1] >> 4) & 3u; }
    uint16_t fpaTemp() const { return ReadBigEndian16(block_ + telemetry_offset::fpaTemp); }             // FPAT
    uint16_t housingTemp() const { return ReadBigEndian16(block_ + telemetry_offset::housingTemp); }     // HOUT
    uint16_t fpaTempAtFfc() const { return ReadBigEndian16(block_ + telemetry_offset::fpaTempAtFfc); }  // FPATFC
    uint32_t timeAtFfc() const { return ReadTelemetry32(block_ + telemetry_offset::timeAtFfc); }        // TIME_FFC
    uint16_t housingTempAtFfc() const { return ReadBigEndian16(block_ + telemetry_offset::housingTempAtFfc); } // HOUTFC
    bool highResolution() const { return ReadBigEndian16(block_ + telemetry_offset::resolutionFlag) != 0; }
    uint16_t word165() const { return ReadBigEndian16(block_ + telemetry_offset::word165); }
    // Type D reference-sensor word i (0 to 2): the start of the second extra line, little-endian.
    uint16_t referenceSensorWord(unsigned width, unsigned i) const
    {
        const unsigned char* p = block_ + width * 2 + i * 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }

private:
    const unsigned char* block_;
};


// Writes telemetry fields in the camera's layout; used where frames are made rather than read
// (the scene simulator).
class TelemetryWriter {
public:
    explicit TelemetryWriter(unsigned char* block) : block_(block) {}

    void setRevision(uint8_t revision)
    {
        block_[0] = 0;
        block_[telemetry_offset::revision] = revision;
    }
    void setTime(uint32_t ms) { Write32(telemetry_offset::time, ms); }
    // FCS lives in bits 4-5 of the status's low-order word.
    void setFfcState(unsigned fcs)
    {
        unsigned char& low = block_[telemetry_offset::status + 1];
        low = static_cast<unsigned char>((low & ~0x30u) | ((fcs & 3u) << 4));
    }
    void setFpaTemp(uint16_t centiKelvin) { Write16(telemetry_offset::fpaTemp, centiKelvin); }
    void setHousingTemp(uint16_t centiKelvin) { Write16(telemetry_offset::housingTemp, centiKelvin); }
    void setFpaTempAtFfc(uint16_t centiKelvin) { Write16(telemetry_offset::fpaTempAtFfc, centiKelvin); }
    void setTimeAtFfc(uint32_t ms) { Write32(telemetry_offset::timeAtFfc, ms); }
    void setHousingTempAtFfc(uint16_t centiKelvin) { Write16(telemetry_offset::housingTempAtFfc, centiKelvin); }
    void setHighResolution(bool high) { Write16(telemetry_offset::resolutionFlag, high ? 1 : 0); }
    void Write16(unsigned offset, uint16_t word)
    {
        block_[offset] = static_cast<unsigned char>(word >> 8);
        block_[offset + 1] = static_cast<unsigned char>(word);
    }

private:
    void Write32(unsigned offset, uint32_t value)
    {
        Write16(offset, static_cast<uint16_t>(value));
        Write16(offset + 2, static_cast<uint16_t>(value >> 16));
    }

    unsigned char* block_;
};

} // namespace korvan

#endif // KORVAN_CORE_TELEMETRY_H
