// Where KORVANExport's raw frames come from: a recording read frame by frame, or frames taken from a
// camera. Either way the caller decodes them on the source's handle.
#ifndef KORVAN_TOOLS_EXPORT_FRAME_SOURCE_H
#define KORVAN_TOOLS_EXPORT_FRAME_SOURCE_H

#include "camera_choice.h"
#include "korvan.h"

#include <memory>
#include <string>

namespace korvan::exporter {

struct FrameStamp {
    unsigned number = 0;   // the recording's frame number, or 1, 2, ... for a camera
    double seconds = 0.0;  // from the first frame of the recording or of the capture
    DateTime dateTime{};   // local date and time the frame was taken
};

class FrameSource {
public:
    virtual ~FrameSource();
    _KrDev* Handle() const { return handle_; }
    unsigned FrameBytes() const;
    // Frames the source holds at most (a recording's records, a camera's count).
    virtual unsigned Capacity() const = 0;
    // The next raw frame, valid until the next call; false at the end (error set on a failure).
    virtual bool Next(unsigned char*& frame, FrameStamp& stamp, std::string& error) = 0;
    // The same into `frame` (FrameBytes() of them), for a frame that outlives the next call.
    virtual bool NextInto(unsigned char* frame, FrameStamp& stamp, std::string& error);
    // Starts again from the first frame.
    virtual bool Rewind(std::string& error) = 0;

protected:
    _KrDev* handle_ = nullptr;
};

// Opens a recording, or takes `count` frames from the chosen camera.
// Null after printing the "***ERROR:" line.
std::unique_ptr<FrameSource> OpenRecording(const std::string& path);
std::unique_ptr<FrameSource> CaptureFromCamera(const tools::CameraChoice& camera, unsigned count);

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_FRAME_SOURCE_H
