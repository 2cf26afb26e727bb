// KORVANView's HTTP endpoints: the page, frames, the MJPEG stream, statistics and control.
#ifndef KORVAN_TOOLS_VIEW_VIEW_SERVER_H
#define KORVAN_TOOLS_VIEW_VIEW_SERVER_H

#include "frame_hub.h"
#include "frame_source.h"
#include "jpeg_stream.h"
#include "view_options.h"

#include "korvan.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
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
    httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res) const;

    void GetFrame(const httplib::Request& req, httplib::Response& res);
    void GetStream(const httplib::Request& req, httplib::Response& res);
    void GetStats(const httplib::Request& req, httplib::Response& res);
    void GetStatus(const httplib::Request& req, httplib::Response& res);
    void GetSnapshot(const httplib::Request& req, httplib::Response& res, bool tiff);
    std::vector<KrRegion> Regions();
    void PostSettings(const httplib::Request& req, httplib::Response& res);
    void PostRegions(const httplib::Request& req, httplib::Response& res);
    void PostRecord(const httplib::Request& req, httplib::Response& res, bool start);
    void PostFfc(const httplib::Request& req, httplib::Response& res);
    void PostPlayback(const httplib::Request& req, httplib::Response& res);

    ViewOptions options_;
    std::string token_;
    FrameHub& hub_;
    FrameSource& source_;
    JpegStream& jpegs_;
    httplib::Server server_;

    std::mutex regionsMutex_;
    std::vector<KrRegion> regions_;
};

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_VIEW_SERVER_H
