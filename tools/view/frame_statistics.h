// The statistics /stats.json reports: the whole frame's and each region's, measured by the library
// on the frame's table and given in the page's unit.
#ifndef KORVAN_TOOLS_VIEW_FRAME_STATISTICS_H
#define KORVAN_TOOLS_VIEW_FRAME_STATISTICS_H

#include "frame_hub.h"

#include "korvan.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace korvan::view {

// {"frame", "unit", "image": {...}, "regions": [{"region", "stats"} or {"region", "error"}]}; every
// temperature in `unit`, positions in pixels.
nlohmann::json FrameStatistics(const ViewFrame& frame, const std::vector<KrRegion>& regions, unsigned unit);

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_FRAME_STATISTICS_H
