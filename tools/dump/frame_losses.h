// Frames lost over a KORVANDump camera run, which may span several camera sessions (--reconnect):
// each session's handle counts from its start, so the run keeps the sum of the sessions before.
#ifndef KORVAN_TOOLS_DUMP_FRAME_LOSSES_H
#define KORVAN_TOOLS_DUMP_FRAME_LOSSES_H

#include "korvan.h"

#include <string>

namespace korvan::dump {

struct FrameLosses {
    unsigned long long driver = 0;
    unsigned long long camera = 0;
    unsigned long long callback = 0;

    // These counts plus what `handle` counted in its session so far.
    FrameLosses With(_KrDev* handle) const
    {
        return {driver + KrLib_GetFramesLostDriver(handle), camera + KrLib_GetFramesLostCamera(handle),
                callback + KrLib_GetFramesLostCallback(handle)};
    }

    // `,"lost_driver":N,"lost_camera":M,"lost_callback":K`, the tail of a JSON record.
    std::string JsonFields() const
    {
        return ",\"lost_driver\":" + std::to_string(driver) + ",\"lost_camera\":" + std::to_string(camera) +
               ",\"lost_callback\":" + std::to_string(callback);
    }
};

} // namespace korvan::dump

#endif // KORVAN_TOOLS_DUMP_FRAME_LOSSES_H
