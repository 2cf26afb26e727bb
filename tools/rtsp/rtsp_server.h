// korvan-rtsp's server: one shared media per path, each a korvansrc and what the path sends, and
// basic authentication against a password file when one is given.
#ifndef KORVAN_TOOLS_RTSP_RTSP_SERVER_H
#define KORVAN_TOOLS_RTSP_RTSP_SERVER_H

#include "password_file.h"
#include "rtsp_options.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <string>

namespace korvan::rtsp {

class ThermalServer {
public:
    ThermalServer() = default;
    ~ThermalServer();
    ThermalServer(const ThermalServer&) = delete;
    ThermalServer& operator=(const ThermalServer&) = delete;

    // Mounts the paths and starts listening; false with `error` when it cannot.
    bool Start(const RtspOptions& options, std::string& error);
    // The port listened on (the one chosen when the options asked for port 0).
    int Port() const;
    // Serves until SIGINT or SIGTERM.
    void Run();

private:
    RtspOptions options_;
    PasswordFile passwords_;
    GstRTSPServer* server_ = nullptr;
    GMainLoop* loop_ = nullptr;
    guint source_ = 0;
};

} // namespace korvan::rtsp

#endif // KORVAN_TOOLS_RTSP_RTSP_SERVER_H
