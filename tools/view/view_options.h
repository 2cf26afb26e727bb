// The KORVANView command line: where frames come from, where the server listens, who may use it.
#ifndef KORVAN_TOOLS_VIEW_VIEW_OPTIONS_H
#define KORVAN_TOOLS_VIEW_VIEW_OPTIONS_H

#include "camera_choice.h"

#include <string>
#include <vector>

namespace korvan::view {

struct ViewOptions {
    tools::CameraChoice camera;  // --dev= or --serial=; neither: the first camera
    std::string recordingPath;   // --read-kri=; empty: a camera
    bool loop = false;           // --loop: a recording starts over at its end
    double speed = 1.0;          // --speed=: playback speed of a recording
    std::string listenHost = "127.0.0.1";
    unsigned port = 8080;        // 0: any free port (printed at start)
    bool listenGiven = false;
    std::string tokenFile;       // --token-file=; empty: a random token
    std::vector<std::string> allowHosts; // --allow-host=: more names requests may address
    bool publicView = false;     // --public-view: viewing needs no token beyond loopback
    unsigned maxClients = 16;
    unsigned scale = 1;          // magnification of the MJPEG stream
    int jpegQuality = 85;
    std::string recordDir = "."; // where /api/record/start writes its .kri files
    bool hasFfcCommand = false;  // --ffc-command=MODULE,BASE
    unsigned short ffcModule = 0;
    unsigned short ffcCommandBase = 0;
};

// Parses the arguments (without the program name). Returns -1 to go on, or the exit status after
// printing the usage text or an "***ERROR:" line.
int ParseViewOptions(const std::vector<std::string>& args, ViewOptions& options);

// True for an address of the local machine only (127.0.0.0/8, ::1, localhost).
bool IsLoopbackHost(const std::string& host);

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_VIEW_OPTIONS_H
