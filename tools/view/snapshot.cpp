// Snapshots of the newest frame: the radiometric TIFF (its temperatures) and the colour PNG picture
// (its image with colour bar, hot and cold spots and regions), both made in memory.
#include "snapshot.h"

#include "thermal_picture.h"
#include "tiff_writer.h"

#include <algorithm>
#include <cstdio>

namespace korvan::view {
namespace {

// Both the magnified buffer and the picture's size follow from this factor: a 160 × 120 frame
// becomes 480 × 360 pixels, so the buffer holds 480 × 360 × 3 bytes, nine times the RGB size.
constexpr unsigned kPictureScale = 3; // the library's three-fold magnification
constexpr unsigned kGreyBarSteps = 256;
constexpr int kHundredths = 100;

// The value is printed with two decimals, followed by a degree sign for every unit except kelvin
// and then the library's unit symbol, or nothing when that symbol is null.
std::string Temperature(double kelvin, unsigned unit)
{
    char text[32];
    const char* symbol = KrLib_GetUnitSymbol(unit);
    std::snprintf(text, sizeof text, "%.2f %s%s", KrLib_KelvinToUnit(kelvin, unit), unit == KR_UNIT_KELVIN ? "" : "\u00b0",
                  symbol ? symbol : "");
    return text;
}

// `index` counts the table row by row, so with width 160 index 330 gives x 10, y 2. The table
// holds hundredths of a kelvin, so a value of 30015 is labelled as 300.15 K in the chosen unit.
formats::PictureMarker Marker(const ViewFrame& frame, size_t index, const char* name, unsigned unit)
{
    formats::PictureMarker marker;
    marker.x = static_cast<int>(index % frame.width);
    marker.y = static_cast<int>(index / frame.width);
    marker.label = std::string(name) + " " + Temperature(frame.table[index] / static_cast<double>(kHundredths), unit);
    return marker;
}

} // namespace

// The TIFF keeps the raw table words as 16-bit centikelvin at the frame's own size, with no
// colouring or magnification.
bool SnapshotTiff(const ViewFrame& frame, formats::Bytes& out, std::string& error)
{
    formats::TiffLayout layout;
    layout.samples = formats::TiffSamples::Centikelvin16;
    layout.width = frame.width;
    layout.height = frame.height;
    return formats::EncodeTiff(out, layout, frame.table.data(), error);
}

bool SnapshotPng(const ViewFrame& frame, const ViewSettings& settings, const std::vector<unsigned>& colours,
                 const std::vector<KrRegion>& regions, formats::Bytes& out, std::string& error)
{
    // A grey frame has one byte per pixel, and that byte is copied into all three channels. A
    // colour frame already holds three bytes per pixel and is copied as it is.
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    std::vector<unsigned char> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        for (unsigned c = 0; c < 3; ++c)
            rgb[i * 3 + c] = frame.channels == 1 ? frame.image[i] : frame.image[i * 3 + c];
    }
    // The library is told the output size as an unsigned value, so the buffer must be exactly the
    // three-fold magnification in each direction.
    std::vector<unsigned char> magnified(rgb.size() * kPictureScale * kPictureScale);
    const unsigned status = KrLib_Magnify3(rgb.data(), frame.width, frame.height, magnified.data(),
                                           static_cast<unsigned>(magnified.size()), 3, 0);
    if (status != KR_STATUS_OK) {
        error = KrLib_GetErrorMessage(status);
        return false;
    }
    // On ties, std::minmax_element picks the first smallest value and the last largest, so those
    // pixels carry the min and max markers.
    const auto [coldest, hottest] = std::minmax_element(frame.table.begin(), frame.table.end());
    formats::PictureInput input;
    input.rgb = magnified.data();
    input.width = frame.width * kPictureScale;
    input.height = frame.height * kPictureScale;
    input.scale = kPictureScale;
    input.withColourBar = true;
    // Each grey step repeats its level in the red, green and blue bytes of a 0xRRGGBB word, so
    // step 128 gives 0x808080.
    if (colours.empty()) {
        for (unsigned g = 0; g < kGreyBarSteps; ++g)
            input.colourBar.colours.push_back(g << 16 | g << 8 | g);
    } else {
        input.colourBar.colours.assign(colours.begin(), colours.end());
    }
    // The bar spans the manual range when it is locked, else the frame's (the automatic methods
    // stretch the colours over it).
    const bool locked = settings.gain == Gain::Locked;
    // The locked range is already in kelvin, while the frame's extremes are table words and are
    // divided by 100 first.
    input.colourBar.lowLabel = Temperature(locked ? settings.rangeLowKelvin : *coldest / double(kHundredths), settings.unit);
    input.colourBar.highLabel = Temperature(locked ? settings.rangeHighKelvin : *hottest / double(kHundredths), settings.unit);
    // The markers use frame coordinates, not magnified ones.
    input.markers.push_back(Marker(frame, static_cast<size_t>(hottest - frame.table.begin()), "max", settings.unit));
    input.markers.push_back(Marker(frame, static_cast<size_t>(coldest - frame.table.begin()), "min", settings.unit));
    // Regions are numbered from 1 in list order. A region gets its mean temperature only when
    // measuring succeeds; otherwise it keeps the bare number.
    for (size_t i = 0; i < regions.size(); ++i) {
        const KrRegion& region = regions[i];
        formats::PictureRegion drawn;
        drawn.kind = region.kind;
        drawn.x.assign(region.x, region.x + region.count);
        drawn.y.assign(region.y, region.y + region.count);
        KrRegionStats stats{};
        drawn.label = std::to_string(i + 1);
        if (KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, kHundredths, &region, nullptr, 0,
                                     nullptr, &stats) == KR_STATUS_OK)
            drawn.label += ": " + Temperature(stats.meanKelvin, settings.unit);
        input.regions.push_back(drawn);
    }
    input.text.emplace_back("Frame", std::to_string(frame.number));
    return formats::EncodePicture(out, input, error);
}

} // namespace korvan::view
