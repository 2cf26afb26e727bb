// The colour picture of a frame: the image, and drawn over it with Cairo, a labelled colour bar,
// markers at chosen pixels and outlined regions with their statistics.
#ifndef KORVAN_TOOLS_FORMATS_THERMAL_PICTURE_H
#define KORVAN_TOOLS_FORMATS_THERMAL_PICTURE_H

#include "png_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::formats {

// A point on the image, in source pixels (0-based), with the text drawn beside it.
struct PictureMarker {
    int x = 0;
    int y = 0;
    std::string label;
};

// A region outline in source pixels. `kind` is a KR_REGION_* kind: a point (1 vertex), rectangle or
// ellipse (2 opposite corners, inclusive), polygon (3 or more vertices) or line (2 vertices).
struct PictureRegion {
    unsigned kind = 0;
    std::vector<int> x;
    std::vector<int> y;
    std::string label;
};

struct ColourBar {
    std::vector<uint32_t> colours; // 0xRRGGBB from the lowest to the highest temperature
    std::string lowLabel;
    std::string highLabel;
};

struct PictureInput {
    const unsigned char* rgb = nullptr; // width x height RGB bytes, rows without gaps
    unsigned width = 0;
    unsigned height = 0;
    unsigned scale = 1; // picture pixels per source pixel (3 for a magnified image)
    bool withColourBar = false;
    ColourBar colourBar;
    std::vector<PictureMarker> markers;
    std::vector<PictureRegion> regions;
    PngText text; // stored as PNG text chunks
};

struct RgbPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgb;
};

// The colour of region i (outline, plot line): one palette for pictures and plots.
uint32_t RegionColour(unsigned index);

// Renders the picture; false when Cairo fails (out of memory).
bool RenderPicture(const PictureInput& input, RgbPicture& out, std::string& error);
bool WritePicture(const std::string& path, const PictureInput& input, std::string& error);
bool EncodePicture(Bytes& out, const PictureInput& input, std::string& error);

} // namespace korvan::formats

#endif // KORVAN_TOOLS_FORMATS_THERMAL_PICTURE_H
