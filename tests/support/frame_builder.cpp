// Raw frames built in memory for tests.
#include "support/frame_builder.h"

#include <stdexcept>

namespace korvan::test {

namespace {
// The documented telemetry layout, written out independently of the library's reader.
constexpr unsigned kRevision = 1;
// Byte offsets into the extra lines that follow the image, not into the whole frame. TIME and
// TIME_FFC are 32-bit, so each spans four bytes from its offset.
constexpr unsigned kTime = 2;
constexpr unsigned kStatus = 6;
constexpr unsigned kFpaTemp = 48;
constexpr unsigned kHousingTemp = 52;
constexpr unsigned kFpaTempAtFfc = 58;
constexpr unsigned kTimeAtFfc = 60;
constexpr unsigned kHousingTempAtFfc = 64;
constexpr unsigned kResolutionFlag = 418;

// Image pixels and telemetry words are stored high byte first.
void PutBigEndian(unsigned char* p, uint16_t word)
{
    p[0] = static_cast<unsigned char>(word >> 8);
    p[1] = static_cast<unsigned char>(word);
}
} // namespace

// Zero-filled, with the image and the extra lines both `width * 2` bytes per line. For example, 80
// × 60 with 3 extra lines gives 80 × 2 × 63 = 10080 bytes. Widening to size_t before multiplying
// keeps large frames from wrapping.
FrameBuilder::FrameBuilder(unsigned width, unsigned height, unsigned extraLines)
    : width_(width), height_(height), extraLines_(extraLines),
      bytes_(static_cast<size_t>(width) * 2 * (height + extraLines), 0)
{
}

unsigned char* FrameBuilder::At(unsigned byteOffset, unsigned length)
{
    // The sum is taken in size_t so that offset plus length cannot wrap past the check; any write
    // past the end throws instead.
    if (static_cast<size_t>(byteOffset) + length > bytes_.size())
        throw std::out_of_range("write beyond the raw frame");
    return bytes_.data() + byteOffset;
}

const unsigned char* FrameBuilder::At(unsigned byteOffset, unsigned length) const
{
    if (static_cast<size_t>(byteOffset) + length > bytes_.size())
        throw std::out_of_range("read beyond the raw frame");
    return bytes_.data() + byteOffset;
}

unsigned char* FrameBuilder::ExtraAt(unsigned byteOffset, unsigned length)
{
    // Offsets here are relative to the first byte after the image.
    return At(imageBytes() + byteOffset, length);
}

FrameBuilder& FrameBuilder::SetPixel(unsigned x, unsigned y, uint16_t word)
{
    // x and y are checked separately because a flat index alone would let an x past the row end
    // wrap into the next row.
    if (x >= width_ || y >= height_)
        throw std::out_of_range("pixel outside the image");
    return SetPixelIndex(y * width_ + x, word);
}

FrameBuilder& FrameBuilder::SetPixelIndex(unsigned index, uint16_t word)
{
    if (index >= pixelCount())
        throw std::out_of_range("pixel outside the image");
    PutBigEndian(At(index * 2, 2), word);
    return *this;
}

FrameBuilder& FrameBuilder::FillImage(uint16_t word)
{
    // Writes without At's check, since `pixelCount()` words stay inside the image part of the
    // buffer.
    for (unsigned i = 0; i < pixelCount(); ++i)
        PutBigEndian(bytes_.data() + i * 2, word);
    return *this;
}

uint16_t FrameBuilder::Pixel(unsigned x, unsigned y) const
{
    if (x >= width_ || y >= height_)
        throw std::out_of_range("pixel outside the image");
    return PixelIndex(y * width_ + x);
}

uint16_t FrameBuilder::PixelIndex(unsigned index) const
{
    const unsigned char* p = At(index * 2, 2);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

FrameBuilder& FrameBuilder::SetRevision(uint8_t revision) { return SetExtraByte(kRevision, revision); }
FrameBuilder& FrameBuilder::SetTime(uint32_t ms) { return SetExtra32(kTime, ms); }
FrameBuilder& FrameBuilder::SetStatus(uint32_t status) { return SetExtra32(kStatus, status); }

FrameBuilder& FrameBuilder::SetFfcState(unsigned fcs)
{
    // The FFC state sits in bits 4–5 of the second status byte. `~0x30` clears those bits and `fcs
    // & 3` keeps two bits, so state 3 sets 0x30 and the other bits of the byte are preserved.
    unsigned char* p = ExtraAt(kStatus + 1, 1);
    *p = static_cast<unsigned char>((*p & ~0x30u) | ((fcs & 3u) << 4));
    return *this;
}

FrameBuilder& FrameBuilder::SetFpaTemp(uint16_t v) { return SetExtraWordBE(kFpaTemp, v); }
FrameBuilder& FrameBuilder::SetHousingTemp(uint16_t v) { return SetExtraWordBE(kHousingTemp, v); }
FrameBuilder& FrameBuilder::SetFpaTempAtFfc(uint16_t v) { return SetExtraWordBE(kFpaTempAtFfc, v); }
FrameBuilder& FrameBuilder::SetTimeAtFfc(uint32_t ms) { return SetExtra32(kTimeAtFfc, ms); }
FrameBuilder& FrameBuilder::SetHousingTempAtFfc(uint16_t v) { return SetExtraWordBE(kHousingTempAtFfc, v); }
FrameBuilder& FrameBuilder::SetResolutionFlag(uint16_t flag) { return SetExtraWordBE(kResolutionFlag, flag); }

FrameBuilder& FrameBuilder::SetExtraWordBE(unsigned byteOffset, uint16_t word)
{
    PutBigEndian(ExtraAt(byteOffset, 2), word);
    return *this;
}

// Little-endian words go where the layout stores low byte first, such as the three
// reference-sensor words the type D test writes.
FrameBuilder& FrameBuilder::SetExtraWordLE(unsigned byteOffset, uint16_t word)
{
    unsigned char* p = ExtraAt(byteOffset, 2);
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    return *this;
}

// The low 16 bits go first, then the high 16, each big-endian. 100000 (0x000186A0) becomes bytes
// 86 A0 00 01.
FrameBuilder& FrameBuilder::SetExtra32(unsigned byteOffset, uint32_t value)
{
    SetExtraWordBE(byteOffset, static_cast<uint16_t>(value));
    return SetExtraWordBE(byteOffset + 2, static_cast<uint16_t>(value >> 16));
}

FrameBuilder& FrameBuilder::SetExtraByte(unsigned byteOffset, uint8_t value)
{
    *ExtraAt(byteOffset, 1) = value;
    return *this;
}

uint16_t FrameBuilder::ExtraWordBE(unsigned byteOffset) const
{
    const unsigned char* p = At(imageBytes() + byteOffset, 2);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint16_t LittleEndian16(const unsigned char* p)
{
    // Output temperature tables are little-endian, unlike the raw frame.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

std::vector<uint16_t> LittleEndianWords(const unsigned char* p, size_t count)
{
    std::vector<uint16_t> words(count);
    for (size_t i = 0; i < count; ++i)
        words[i] = LittleEndian16(p + 2 * i);
    return words;
}

// The inverse of LittleEndianWords, for building byte buffers from expected word tables.
std::vector<unsigned char> LittleEndianBytes(const std::vector<uint16_t>& words)
{
    std::vector<unsigned char> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<unsigned char>(words[i]);
        bytes[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
    }
    return bytes;
}

} // namespace korvan::test
