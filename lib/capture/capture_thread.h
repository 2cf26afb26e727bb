// The capture thread of a streaming camera: start and join (the loop itself is in capture_thread_osdep.cpp).
#ifndef KORVAN_CAPTURE_CAPTURE_THREAD_H
#define KORVAN_CAPTURE_CAPTURE_THREAD_H

#include "core/internal.h"

namespace korvan {

// Starts the capture thread on a handle whose `captureBuffers` are mapped, queued and streaming.
// The thread delivers to the callback and context set up at this moment; a later set-up takes
// effect at the next start. Returns false when the thread cannot be started.
bool StartCaptureThread(_KrDev* handle);

// Waits for the capture thread to end, if one was started and not yet joined. The session is
// Stopping (or the thread has ended by itself on losing the camera).
void JoinCaptureThread(_KrDev* handle);

} // namespace korvan

#endif // KORVAN_CAPTURE_CAPTURE_THREAD_H
