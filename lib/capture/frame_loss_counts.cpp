// The exported lost-frame counts of a capture session.
#include "core/handle_call.h"

extern "C" {

// No lock: the capture thread updates these atomic counts while frames flow, and each capture
// start resets them.
unsigned int KrLib_GetFramesLostDriver(_KrDev* handle)
{
    return korvan::HandleGet<unsigned int>(handle, korvan::HandleLock::None, 0,
                                           [](_KrDev* h) { return h->frameLoss.driver.load(); });
}

// Frames the camera's clock shows missing beyond sequence gaps and driver failures.
unsigned int KrLib_GetFramesLostCamera(_KrDev* handle)
{
    return korvan::HandleGet<unsigned int>(handle, korvan::HandleLock::None, 0,
                                           [](_KrDev* h) { return h->frameLoss.camera.load(); });
}

// Sequence gaps, or clock gaps behind a slow callback.
unsigned int KrLib_GetFramesLostCallback(_KrDev* handle)
{
    return korvan::HandleGet<unsigned int>(handle, korvan::HandleLock::None, 0,
                                           [](_KrDev* h) { return h->frameLoss.callback.load(); });
}

} // extern "C"
