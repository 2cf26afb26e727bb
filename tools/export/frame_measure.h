// Statistics of a decoded frame through the library's measurement functions: the whole frame (for
// the markers and the colour bar) and the command line's regions.
#ifndef KORVAN_TOOLS_EXPORT_FRAME_MEASURE_H
#define KORVAN_TOOLS_EXPORT_FRAME_MEASURE_H

#include "frame_decoder.h"

#include <vector>

namespace korvan::exporter {

struct RegionSummary {
    bool valid = false; // false when the region keeps no pixel of the frame
    double minKelvin = 0.0;
    double meanKelvin = 0.0;
    double maxKelvin = 0.0;
    unsigned minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// The rectangle of a whole frame.
KrRegion WholeFrame(unsigned width, unsigned height);
// The whole frame.
RegionSummary MeasureFrame(const DecodedFrame& frame);
// Each region in order; a line gives the statistics of the temperatures along it.
void MeasureRegions(const DecodedFrame& frame, const std::vector<KrRegion>& regions,
                    std::vector<RegionSummary>& summaries);

// The temperature range the image's colours span: the decode range for manual gain, else the frame's
// range within the automatic gain limits.
void ColourRange(_KrDev* handle, unsigned mode, const RegionSummary& whole, double& lowKelvin, double& highKelvin);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FRAME_MEASURE_H
