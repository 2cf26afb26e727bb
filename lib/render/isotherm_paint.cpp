// Isotherm painting: each band becomes a range of table words and the bytes of its colour in the
// image's pixel format, then one pass over the table overwrites the pixels in a band (the first band
// holding a pixel wins).
#include "render/isotherm_paint.h"

#include <cmath>
#include <cstring>

namespace korvan {
namespace {

struct WordBand {
    uint32_t low, high; // inclusive
    uint8_t bytes[4];
};

// The words of [lowKelvin, highKelvin] at a resolution; false when the band holds no word.
bool WordRange(const KrIsotherm& band, int32_t resolution, WordBand* out)
{
    const double low = std::ceil(band.lowKelvin * resolution);
    const double high = std::floor(band.highKelvin * resolution);
    if (high < 0 || low > 65535 || low > high)
        return false;
    out->low = low < 0 ? 0 : static_cast<uint32_t>(low);
    out->high = high > 65535 ? 65535 : static_cast<uint32_t>(high);
    return true;
}

// The colour as stored: R, G, B (B, G, R when the handle's order is BGR) and 255 for 24 and 32-bit
// pixels, a little-endian RGB565 word otherwise.
void ColourBytes(uint32_t rgb, ColourPixels format, bool bgr, uint8_t* bytes)
{
    const auto r = static_cast<uint8_t>(rgb >> 16), g = static_cast<uint8_t>(rgb >> 8), b = static_cast<uint8_t>(rgb);
    if (format == ColourPixels::Rgb565) {
        const uint32_t word = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
        bytes[0] = static_cast<uint8_t>(word);
        bytes[1] = static_cast<uint8_t>(word >> 8);
        return;
    }
    bytes[0] = bgr ? b : r;
    bytes[1] = g;
    bytes[2] = bgr ? r : b;
    bytes[3] = 255;
}

uint32_t BytesPerPixel(ColourPixels format)
{
    switch (format) {
    case ColourPixels::Rgb24:
        return 3;
    case ColourPixels::Rgb32:
        return 4;
    case ColourPixels::Rgb565:
        return 2;
    }
    return 4;
}

} // namespace

void PaintIsotherms(const _KrDev* handle, const uint16_t* table, uint8_t* out, size_t lineBytes, ColourPixels format)
{
    if (handle->colorizeByRaw || handle->tempResolution <= 0)
        return;
    WordBand bands[KR_MAX_ISOTHERMS];
    unsigned count = 0;
    for (const KrIsotherm& isotherm : handle->isotherms) {
        if (isotherm.on && WordRange(isotherm, handle->tempResolution, &bands[count])) {
            ColourBytes(isotherm.rgb, format, handle->rgbOrder != 0, bands[count].bytes);
            ++count;
        }
    }
    if (count == 0)
        return;
    const uint32_t bytesPerPixel = BytesPerPixel(format);
    for (uint32_t y = 0; y < handle->height; ++y) {
        const uint16_t* row = table + size_t{y} * handle->width;
        uint8_t* dst = out + y * lineBytes;
        for (uint32_t x = 0; x < handle->width; ++x) {
            const uint32_t word = row[x];
            for (unsigned b = 0; b < count; ++b) {
                if (word >= bands[b].low && word <= bands[b].high) {
                    std::memcpy(dst + x * bytesPerPixel, bands[b].bytes, bytesPerPixel);
                    break;
                }
            }
        }
    }
}

} // namespace korvan
