// Snapshots of the newest frame: the radiometric TIFF (its temperatures) and the colour PNG picture
// (its image with colour bar, hot and cold spots and regions), both made in memory.
#ifndef KORVAN_TOOLS_VIEW_SNAPSHOT_H
#define KORVAN_TOOLS_VIEW_SNAPSHOT_H

#include "frame_hub.h"
#include "view_settings.h"

#include "byte_sink.h"

#include <string>
#include <vector>

namespace korvan::view {

bool SnapshotTiff(const ViewFrame& frame, formats::Bytes& out, std::string& error);

// `colours`: the 1024 entries of the palette the picture was coloured with (empty for grey).
bool SnapshotPng(const ViewFrame& frame, const ViewSettings& settings, const std::vector<unsigned>& colours,
                 const std::vector<KrRegion>& regions, formats::Bytes& out, std::string& error);

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_SNAPSHOT_H
