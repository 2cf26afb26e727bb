// The picture of a decoded frame: its RGB image with the colour bar, markers and regions the command
// line asks for, ready for the picture writer.
#ifndef KORVAN_TOOLS_EXPORT_FRAME_PICTURE_H
#define KORVAN_TOOLS_EXPORT_FRAME_PICTURE_H

#include "export_options.h"
#include "frame_decoder.h"
#include "frame_measure.h"
#include "thermal_picture.h"

namespace korvan::exporter {

class FramePicture {
public:
    FramePicture(_KrDev* handle, const ExportOptions& options);
    // Fills `picture`; it points into `frame`, which must outlive its use.
    void Build(const DecodedFrame& frame, formats::PictureInput& picture);
    // Builds `picture` and draws it into `out`. Cairo keeps caches shared by every thread: one
    // thread draws at a time.
    bool Render(const DecodedFrame& frame, formats::PictureInput& picture, formats::RgbPicture& out,
                std::string& error);
    // True when anything is drawn over the image.
    bool HasOverlay() const;

private:
    std::string Temperature(double kelvin) const;

    _KrDev* handle_;
    const ExportOptions& options_;
    std::vector<uint32_t> barColours_;
    std::vector<RegionSummary> summaries_;
};

// "31.4 °C": a temperature in the unit, as pictures and plots print it.
std::string TemperatureText(double kelvin, unsigned unit);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FRAME_PICTURE_H
