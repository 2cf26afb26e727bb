// The destinations of an export's frames: one per output format, plus the plot. Each receives the
// selected frames in order and writes its files; the files it creates are recorded for removal when
// the export fails.
#ifndef KORVAN_TOOLS_EXPORT_FRAME_OUTPUT_H
#define KORVAN_TOOLS_EXPORT_FRAME_OUTPUT_H

#include "export_options.h"
#include "frame_decoder.h"
#include "output_path.h"

#include <memory>
#include <string>
#include <vector>

namespace korvan::exporter {

// What an output knows before the first frame.
struct OutputPlan {
    unsigned frames = 0;        // how many frames will come
    double frameInterval = 0.0; // mean seconds between them (0: one frame)
    unsigned width = 0;         // of the temperature table
    unsigned height = 0;
    double frameRate = 0.0;     // the camera's nominal rate, frames per second
    std::vector<unsigned> numbers; // of the frames, in order
};

// Writes each frame to a file of its own, sharing nothing between frames, so that several threads
// may each run one. Its output records the files in the frames' order (FrameOutput::Adopt).
class FrameFileWriter {
public:
    virtual ~FrameFileWriter() = default;
    virtual std::string Path(const DecodedFrame& frame) const = 0;
    virtual bool Write(const DecodedFrame& frame, const std::string& path, std::string& error) = 0;
};

// The part of an output's work on a frame that needs no earlier frame (the float temperatures of a
// TIFF page, a video picture's colour conversion), done ahead of Add() into the frame itself, on
// whichever thread decoded it. Several threads may each run one.
class FramePreparer {
public:
    virtual ~FramePreparer() = default;
    virtual bool Prepare(DecodedFrame& frame, std::string& error) = 0;
};

class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual bool Add(const DecodedFrame& frame, std::string& error) = 0;
    virtual bool Finish(std::string& error) = 0;
    // True when Add() needs the frame's RGB image.
    virtual bool NeedsPicture() const { return false; }
    // For an output of one file per frame: a writer of those files for a decoding thread, whose
    // `handle` carries the export's settings. Null for outputs that take the frames in order.
    virtual std::unique_ptr<FrameFileWriter> MakeFileWriter(_KrDev* /*handle*/) const { return nullptr; }
    // A preparer of this output's frames, whose `handle` carries the export's settings; null when
    // Add() takes the decoded frame as it is. Every frame reaches Add() prepared by one. `sideBySide`:
    // several threads prepare frames at once, so work Add() would otherwise do in order may move there.
    virtual std::unique_ptr<FramePreparer> MakePreparer(_KrDev* /*handle*/, bool /*sideBySide*/) const
    {
        return nullptr;
    }
    // Takes the file a FrameFileWriter wrote (or began) for the next frame, as Add() would have.
    virtual void Adopt(const std::string& /*path*/) {}
};

// The output of options.format at options.outputPath. Null with `error` set when the name does not
// suit the plan (several frames of PNG or CSV without a number in the name).
std::unique_ptr<FrameOutput> MakeFormatOutput(_KrDev* handle, const ExportOptions& options, const OutputPlan& plan,
                                              CreatedFiles& files, std::string& error);

// The lossless and colour video writers (video_output.cpp) and the plot (plot_output.cpp).
std::unique_ptr<FrameOutput> MakeVideoOutput(_KrDev* handle, const ExportOptions& options, const OutputPlan& plan,
                                             CreatedFiles& files, std::string& error);
std::unique_ptr<FrameOutput> MakePlotOutput(const ExportOptions& options, const OutputPlan& plan,
                                            CreatedFiles& files);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FRAME_OUTPUT_H
