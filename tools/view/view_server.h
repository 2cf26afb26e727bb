// KORVANView's HTTP endpoints: the page, frames, the MJPEG stream, statistics and control.
#ifndef KORVAN_TOOLS_VIEW_VIEW_SERVER_H
#define KORVAN_TOOLS_VIEW_VIEW_SERVER_H

#include "frame_hub.h"
#include "frame_source.h"
#include "jpeg_stream.h"
#include "view_options.h"

#include "korvan.h"

#include "http_server.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::view {

class ViewServer {
public:
    ViewServer(const ViewOptions& options, std::string token, FrameHub& hub, FrameSource& source, JpegStream& jpegs);

    // Binds the listening socket; the port actually bound (useful with port 0), or -1.
    int Bind();
    // Serves until Stop(); run on a thread of its own.
    void Serve();
    void Stop();

private:
    void Route();
    // False after answering a request that may not go on (no valid token).
    bool Admit(const http::Request& req, http::Response& res) const;
    // Routes a request to its endpoint: 404 for an unknown path, 405 for a method it does not take.
    void Handle(const http::Request& req, http::Response& res);
    bool HostAllowed(std::string_view host) const;

    void GetFrame(const http::Request& req, http::Response& res);
    void GetStream(const http::Request& req, http::Response& res);
    void GetStats(const http::Request& req, http::Response& res);
    void GetStatus(const http::Request& req, http::Response& res);
    void GetSnapshot(const http::Request& req, http::Response& res, bool tiff);
    std::vector<KrRegion> Regions();
    void PostSettings(const http::Request& req, http::Response& res);
    void PostRegions(const http::Request& req, http::Response& res);
    void PostRecord(const http::Request& req, http::Response& res, bool start);
    void PostFfc(const http::Request& req, http::Response& res);
    void PostPlayback(const http::Request& req, http::Response& res);

    ViewOptions options_;
    std::string token_;
    FrameHub& hub_;
    FrameSource& source_;
    JpegStream& jpegs_;
    struct Endpoint {
        const char* method;
        const char* path;
        std::function<void(const http::Request&, http::Response&)> handler;
    };
    std::vector<Endpoint> routes_;
    std::vector<std::string> hostNames_; // besides loopback addresses: the listen address and --allow-host
    http::HttpServer server_;

    std::mutex regionsMutex_;
    std::vector<KrRegion> regions_;
};

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_VIEW_SERVER_H
