// The exported lost-frame counts of a capture session.
#include "core/internal.h"

extern "C" {

unsigned int KrLib_GetFramesLostDriver(_KrDev* handle)
{
    return handle ? handle->frameLoss.driver.load() : 0;
}

unsigned int KrLib_GetFramesLostCamera(_KrDev* handle)
{
    return handle ? handle->frameLoss.camera.load() : 0;
}

unsigned int KrLib_GetFramesLostCallback(_KrDev* handle)
{
    return handle ? handle->frameLoss.callback.load() : 0;
}

} // extern "C"
