// Raw frames built in memory for tests: image words and telemetry fields written by name.
#ifndef KORVAN_TESTS_SUPPORT_FRAME_BUILDER_H
#define KORVAN_TESTS_SUPPORT_FRAME_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvan::test {

// One raw frame of width x (height + extraLines) big-endian words, zero-filled. Telemetry offsets
// are bytes from the start of the first extra line; writes outside the frame throw
// std::out_of_range, which GoogleTest reports as a failure.
class FrameBuilder {
public:
    FrameBuilder(unsigned width, unsigned height, unsigned extraLines);

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    unsigned extraLines() const { return extraLines_; }
    unsigned pixelCount() const { return width_ * height_; }
    unsigned imageBytes() const { return pixelCount() * 2; }
    unsigned size() const { return static_cast<unsigned>(bytes_.size()); }
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    unsigned char* telemetry() { return bytes_.data() + imageBytes(); }
    std::vector<unsigned char>& bytes() { return bytes_; }

    // Image words, stored big-endian; pixel (x, y) is word y * width + x.
    FrameBuilder& SetPixel(unsigned x, unsigned y, uint16_t word);
    FrameBuilder& SetPixelIndex(unsigned index, uint16_t word);
    FrameBuilder& FillImage(uint16_t word);
    uint16_t Pixel(unsigned x, unsigned y) const;
    uint16_t PixelIndex(unsigned index) const;

    // Telemetry fields by name (temperatures in hundredths of a kelvin, times in ms).
    FrameBuilder& SetRevision(uint8_t revision);
    FrameBuilder& SetTime(uint32_t ms);                    // TIME
    FrameBuilder& SetStatus(uint32_t status);              // status word pair
    FrameBuilder& SetFfcState(unsigned fcs);               // FCS, bits 4-5 of the status's low word
    FrameBuilder& SetFpaTemp(uint16_t centiKelvin);        // FPAT
    FrameBuilder& SetHousingTemp(uint16_t centiKelvin);    // HOUT
    FrameBuilder& SetFpaTempAtFfc(uint16_t centiKelvin);   // FPATFC
    FrameBuilder& SetTimeAtFfc(uint32_t ms);               // TIME_FFC
    FrameBuilder& SetHousingTempAtFfc(uint16_t centiKelvin); // HOUTFC
    FrameBuilder& SetResolutionFlag(uint16_t flag);        // revision 14: nonzero = resolution 100

    // Raw access to any part of the extra lines (for example the type D reference words, which
    // are little-endian, in the second extra line at byte offset width * 2).
    FrameBuilder& SetExtraWordBE(unsigned byteOffset, uint16_t word);
    FrameBuilder& SetExtraWordLE(unsigned byteOffset, uint16_t word);
    FrameBuilder& SetExtra32(unsigned byteOffset, uint32_t value); // two words, low-order word first
    FrameBuilder& SetExtraByte(unsigned byteOffset, uint8_t value);
    uint16_t ExtraWordBE(unsigned byteOffset) const;

private:
    unsigned char* At(unsigned byteOffset, unsigned length);
    const unsigned char* At(unsigned byteOffset, unsigned length) const;
    unsigned char* ExtraAt(unsigned byteOffset, unsigned length);

    unsigned width_;
    unsigned height_;
    unsigned extraLines_;
    std::vector<unsigned char> bytes_;
};

// Little-endian 16-bit words of an output buffer (temperature tables, mode 0 counts, RGB565).
uint16_t LittleEndian16(const unsigned char* p);
std::vector<uint16_t> LittleEndianWords(const unsigned char* p, size_t count);
// A table of words as little-endian bytes (for example a subtraction table).
std::vector<unsigned char> LittleEndianBytes(const std::vector<uint16_t>& words);

} // namespace korvan::test

#endif // KORVAN_TESTS_SUPPORT_FRAME_BUILDER_H
