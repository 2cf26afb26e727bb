// The JSON sidecar of an export: the camera, the frames with their times and telemetry, the decode
// and radiometric settings in force, the unit and the files written, so no file loses what it measured.
#ifndef KORVAN_TOOLS_EXPORT_SIDECAR_H
#define KORVAN_TOOLS_EXPORT_SIDECAR_H

#include "export_options.h"
#include "frame_decoder.h"

#include <string>
#include <vector>

namespace korvan::exporter {

class Sidecar {
public:
    Sidecar(_KrDev* handle, const ExportOptions& options);
    // A frame's record, formatted on any thread; AddFrame() takes the records in the frames' order.
    static void FormatFrame(const DecodedFrame& frame, std::string& record);
    void AddFrame(const std::string& record);
    // Writes the JSON to `path`; `files` are the exported files it describes.
    bool Write(const std::string& path, const std::vector<std::string>& files, std::string& error) const;

private:
    std::string Header(const std::vector<std::string>& files) const;

    _KrDev* handle_;
    const ExportOptions& options_;
    std::string frames_; // the frame records, already in JSON
    unsigned count_ = 0;
};

// Where the sidecar of an export goes: beside OUTPUT (the frame number of a pattern left out), or
// beside the plot when there is no OUTPUT.
std::string SidecarPath(const ExportOptions& options);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_SIDECAR_H
