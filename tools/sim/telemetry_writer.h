// The telemetry block of a simulated camera, written field by field in the camera's byte layout: the
// camera's side of the frame, which the library reads back through KrLib_ReadTelemetry().
#ifndef KORVAN_TOOLS_SIM_TELEMETRY_WRITER_H
#define KORVAN_TOOLS_SIM_TELEMETRY_WRITER_H

#include <cstdint>

namespace korvan::sim {

class TelemetryWriter {
public:
    explicit TelemetryWriter(unsigned char* block) : block_(block) {}

    void setRevision(uint8_t revision)
    {
        block_[0] = 0;
        block_[kRevision] = revision;
    }
    void setTime(uint32_t ms) { Write32(kTime, ms); }
    // FCS lives in bits 4-5 of the status's low-order word.
    void setFfcState(unsigned fcs)
    {
        unsigned char& low = block_[kStatus + 1];
        low = static_cast<unsigned char>((low & ~0x30u) | ((fcs & 3u) << 4));
    }
    void setFpaTemp(uint16_t centiKelvin) { Write16(kFpaTemp, centiKelvin); }
    void setHousingTemp(uint16_t centiKelvin) { Write16(kHousingTemp, centiKelvin); }
    void setFpaTempAtFfc(uint16_t centiKelvin) { Write16(kFpaTempAtFfc, centiKelvin); }
    void setTimeAtFfc(uint32_t ms) { Write32(kTimeAtFfc, ms); }
    void setHousingTempAtFfc(uint16_t centiKelvin) { Write16(kHousingTempAtFfc, centiKelvin); }
    void setHighResolution(bool high) { Write16(kResolutionFlag, high ? 1 : 0); }

private:
    // Byte offsets from the start of the first extra line.
    static constexpr unsigned kRevision = 1;
    static constexpr unsigned kTime = 2;
    static constexpr unsigned kStatus = 6;
    static constexpr unsigned kFpaTemp = 48;
    static constexpr unsigned kHousingTemp = 52;
    static constexpr unsigned kFpaTempAtFfc = 58;
    static constexpr unsigned kTimeAtFfc = 60;
    static constexpr unsigned kHousingTempAtFfc = 64;
    static constexpr unsigned kResolutionFlag = 418; // revision 14 only

    // Words are big-endian; a 32-bit value is two words, the low-order word first.
    void Write16(unsigned offset, uint16_t word)
    {
        block_[offset] = static_cast<unsigned char>(word >> 8);
        block_[offset + 1] = static_cast<unsigned char>(word);
    }
    void Write32(unsigned offset, uint32_t value)
    {
        Write16(offset, static_cast<uint16_t>(value));
        Write16(offset + 2, static_cast<uint16_t>(value >> 16));
    }

    unsigned char* block_;
};

} // namespace korvan::sim

#endif // KORVAN_TOOLS_SIM_TELEMETRY_WRITER_H
