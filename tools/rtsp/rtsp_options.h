// The korvan-rtsp command line: where frames come from, how they look, where and to whom they go.
#ifndef KORVAN_TOOLS_RTSP_RTSP_OPTIONS_H
#define KORVAN_TOOLS_RTSP_RTSP_OPTIONS_H

#include <string>

namespace korvan::rtsp {

struct RtspOptions {
    // Source: at most one of them; none is the first camera.
    std::string device;
    std::string serial;
    std::string recording;
    bool loop = false;

    // The coloured picture of /thermal (korvansrc's property values).
    std::string palette = "iron";
    std::string gain = "histogram";
    std::string low;
    std::string high;
    unsigned magnify = 1;
    unsigned bitrateKbps = 1000;

    bool temperature = false; // also serve /temperature
    std::string address = "127.0.0.1";
    unsigned port = 8554;
    std::string passwordFile;
    bool hashPassword = false;
};

// Reads argv; answers -1 to go on, or the exit status (0 after --help, 1 after an "***ERROR:" line).
int ParseRtspOptions(int argc, char** argv, RtspOptions& options);

} // namespace korvan::rtsp

#endif // KORVAN_TOOLS_RTSP_RTSP_OPTIONS_H
