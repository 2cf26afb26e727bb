// Radiometric TIFF: one page or a multi-page stack of temperature images, to a file or to memory.
#ifndef KORVAN_TOOLS_FORMATS_TIFF_WRITER_H
#define KORVAN_TOOLS_FORMATS_TIFF_WRITER_H

#include "byte_sink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvan::formats {

enum class TiffSamples {
    Centikelvin16, // unsigned 16-bit hundredths of a kelvin, with the ImageJ calibration to degrees Celsius
    Float32,       // 32-bit float temperatures in the caller's unit
};

struct TiffLayout {
    TiffSamples samples = TiffSamples::Centikelvin16;
    unsigned width = 0;
    unsigned height = 0;
    unsigned pages = 1;         // announced in the ImageJ description; Finish() checks it was kept
    double frameInterval = 0.0; // seconds between pages (0: not stated)
    std::string unitSymbol;     // Float32: "K", "C" or "F", named in the description
};

// The ImageJ header of the first page's ImageDescription.
std::string ImageJDescription(const TiffLayout& layout);

// Writes pages one after another (each page's data is copied out before AddPage returns).
class TiffWriter {
public:
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // Null with `error` set when the file cannot be created or the layout is unusable.
    static std::unique_ptr<TiffWriter> ToFile(const std::string& path, const TiffLayout& layout, std::string& error);
    static std::unique_ptr<TiffWriter> ToMemory(Bytes& out, const TiffLayout& layout, std::string& error);

    // `pixels`: width x height uint16_t (Centikelvin16) or float (Float32), rows top to bottom.
    bool AddPage(const void* pixels, std::string& error);
    // Completes the file; false when any write failed or fewer pages came than announced.
    bool Finish(std::string& error);

    struct Target;

private:
    TiffWriter(std::unique_ptr<Target> target, const TiffLayout& layout);
    bool Open(std::string& error);

    std::unique_ptr<Target> target_;
    TiffLayout layout_;
    void* tiff_ = nullptr;
    unsigned written_ = 0;
};

// One page to a file or to memory.
bool WriteTiff(const std::string& path, const TiffLayout& layout, const void* pixels, std::string& error);
bool EncodeTiff(Bytes& out, const TiffLayout& layout, const void* pixels, std::string& error);

} // namespace korvan::formats

#endif // KORVAN_TOOLS_FORMATS_TIFF_WRITER_H
