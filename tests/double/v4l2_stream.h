// Streaming state of one camera of the double (Video4Linux2 side), held in its CameraState.
#ifndef KORVAN_TESTS_DOUBLE_V4L2_STREAM_H
#define KORVAN_TESTS_DOUBLE_V4L2_STREAM_H

#include "double/stream_types.h"

#include <memory>
#include <vector>

namespace korvan_double {

class StreamEngine;

struct StreamState {
    StreamFaults faults;                  // applied to every new session, and to the running one
    std::shared_ptr<StreamEngine> engine; // the session of the open device file; null when none
    std::vector<StreamRequest> history;   // requests of the sessions that ended
};

} // namespace korvan_double

#endif // KORVAN_TESTS_DOUBLE_V4L2_STREAM_H
