// PNG through libpng: 16-bit grey (centikelvin) and 8-bit RGB pictures, to a file or to memory.
#ifndef KORVAN_TOOLS_FORMATS_PNG_WRITER_H
#define KORVAN_TOOLS_FORMATS_PNG_WRITER_H

#include "byte_sink.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvan::formats {

// Text chunks (keyword, text) stored in the PNG, e.g. the range of a colour bar.
using PngText = std::vector<std::pair<std::string, std::string>>;

struct PngImage {
    unsigned width = 0;
    unsigned height = 0;
    bool grey16 = false;              // true: `pixels` are uint16_t words; false: RGB bytes
    const void* pixels = nullptr;     // rows top to bottom, no gap between rows
    PngText text;
};

bool WritePng(ByteSink& sink, const PngImage& image, std::string& error);
bool WritePng(const std::string& path, const PngImage& image, std::string& error);
bool EncodePng(Bytes& out, const PngImage& image, std::string& error);

// A 16-bit grey PNG of hundredths of a kelvin, with text chunks naming the scale.
PngImage CentikelvinPng(const uint16_t* centikelvin, unsigned width, unsigned height);

} // namespace korvan::formats

#endif // KORVAN_TOOLS_FORMATS_PNG_WRITER_H
