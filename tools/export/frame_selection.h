// Which frames an export takes: --frames=, --time= and --every= applied in that order.
#ifndef KORVAN_TOOLS_EXPORT_FRAME_SELECTION_H
#define KORVAN_TOOLS_EXPORT_FRAME_SELECTION_H

#include "export_options.h"
#include "frame_source.h"

namespace korvan::exporter {

class FrameSelection {
public:
    explicit FrameSelection(const ExportOptions& options);
    // Called once per frame of the source, in order; true when the frame is exported.
    bool Take(const FrameStamp& stamp);
    // True once no later frame can be taken (past the end of --frames= or --time=).
    bool Past(const FrameStamp& stamp) const;

private:
    std::optional<FrameRange> frames_;
    std::optional<FrameRange> seconds_;
    unsigned every_;
    unsigned matched_ = 0;
};

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FRAME_SELECTION_H
