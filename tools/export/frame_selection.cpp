// Which frames an export takes: --frames=, --time= and --every= applied in that order.
#include "frame_selection.h"

namespace korvan::exporter {

namespace {
// Seconds are compared with the millisecond stamps of the recording; half a millisecond of slack keeps
// "--time=0-1.2" from losing the frame stamped 1.200 s to rounding.
constexpr double kSecondSlack = 0.0005;
} // namespace

FrameSelection::FrameSelection(const ExportOptions& options)
    : frames_(options.frames), seconds_(options.seconds), every_(options.every)
{
}

bool FrameSelection::Take(const FrameStamp& stamp)
{
    if (frames_ && (stamp.number < frames_->first || stamp.number > frames_->last))
        return false;
    if (seconds_ && (stamp.seconds < seconds_->first - kSecondSlack || stamp.seconds > seconds_->last + kSecondSlack))
        return false;
    return matched_++ % every_ == 0;
}

bool FrameSelection::Past(const FrameStamp& stamp) const
{
    return (frames_ && stamp.number > frames_->last) || (seconds_ && stamp.seconds > seconds_->last + kSecondSlack);
}

} // namespace korvan::exporter
