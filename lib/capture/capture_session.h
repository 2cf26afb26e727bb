// The capture session's state transitions, shared by the capture thread, the session calls and
// reconnection.
#ifndef KORVAN_CAPTURE_CAPTURE_SESSION_H
#define KORVAN_CAPTURE_CAPTURE_SESSION_H

#include "core/internal.h"

namespace korvan {

// Whether the session is Starting or Streaming: the capture thread keeps delivering while it is.
bool SessionDelivering(const _KrDev* handle);

// The capture thread's one transition: a delivering session becomes Lost. False when the session
// was being stopped (or was not delivering), which is no loss.
bool MarkSessionLost(_KrDev* handle);

// Stops whatever delivers frames and makes the session Idle; sessionLock is held. 0 for an idle
// session; otherwise the status of the stop.
unsigned int EndSession(_KrDev* handle);

} // namespace korvan

#endif // KORVAN_CAPTURE_CAPTURE_SESSION_H
