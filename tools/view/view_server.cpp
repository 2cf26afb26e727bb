// KORVANView's HTTP endpoints: the page, frames, the MJPEG stream, statistics and control.
#include "view_server.h"

#include "access_token.h"
#include "frame_statistics.h"
#include "page_assets.h"
#include "snapshot.h"
#include "view_settings.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace korvan::view {
namespace {

using http::Request;
using http::Response;
using nlohmann::json;

// /api/frame copies the table's uint16_t words straight from memory, and clients read them as
// little-endian, so the build refuses any other byte order.
static_assert(std::endian::native == std::endian::little, "the frame endpoint sends the table words as they lie");

// /stats.json and both snapshot endpoints use this same limit while waiting for a first frame.
constexpr unsigned kFrameWaitMs = 3000;   // longest wait of /api/frame for a newer frame
// The bounded wait makes each stream callback return, so the server can check the connection and
// stop.
constexpr unsigned kStreamWaitMs = 1000;  // a stream client checks for shutdown this often
// This must match the boundary that GetStream writes before each part.
constexpr const char* kBoundary = "korvanframe";
constexpr const char* kJson = "application/json";

// Names are matched exactly by linear search. A missing asset yields an empty string, so the
// inlined page simply lacks it.
std::string Asset(std::string_view name)
{
    for (size_t i = 0; i < kPageAssetCount; ++i)
        if (name == kPageAssets[i].name)
            return std::string(reinterpret_cast<const char*>(kPageAssets[i].data), kPageAssets[i].size);
    return "";
}

// Only the first match is replaced. When the tag text in index.html differs, the page keeps its
// external reference.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

// The page as one document: a browser that must show the token for every request (when the server
// listens beyond this machine) fetches nothing else before its script runs.
std::string PageWithAssetsInline()
{
    // This is called once, in Route, and the result is captured by the "/" handler.
    std::string page = Asset("index.html");
    ReplaceOnce(page, "<link rel=\"stylesheet\" href=\"/viewer.css\">", "<style>\n" + Asset("viewer.css") + "</style>");
    ReplaceOnce(page, "<script src=\"/viewer.js\"></script>", "<script>\n" + Asset("viewer.js") + "</script>");
    return page;
}

void SendJson(Response& res, const json& body, int status = 200)
{
    res.status = status;
    res.set_content(body.dump(), kJson);
}

void SendError(Response& res, int status, const std::string& message)
{
    SendJson(res, {{"error", message}}, status);
}

// The HTTP status for a library status of a control request.
int HttpStatus(unsigned status)
{
    // Invalid state maps to 409 Conflict and an invalid value to 400. Every other library status
    // becomes 502.
    switch (status) {
    case KR_STATUS_OK:
        return 200;
    case KR_STATUS_INVALID_STATE:
        return 409;
    case KR_STATUS_INVALID_VALUE:
        return 400;
    default:
        return 502;
    }
}

// The body is a copy, so adding "error" leaves the caller's object untouched. On success the body
// is sent unchanged.
void SendLibraryStatus(Response& res, unsigned status, json body = json::object())
{
    if (status != KR_STATUS_OK)
        body["error"] = KrLib_GetErrorMessage(status);
    SendJson(res, body, HttpStatus(status));
}

// The body as a JSON object; an empty body is an empty object. False after answering 400.
bool ReadBody(const Request& req, Response& res, json& body)
{
    if (!ParseBody(req.body, body)) {
        SendError(res, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}

// The digits-only test keeps std::stoull from throwing. The 19-digit cap keeps it from
// overflowing, since 9999999999999999999 is below 2^64 − 1 ≈ 1.8 × 10^19.
bool ParseFrameNumber(const std::string& text, uint64_t& number)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::stoull(text);
    return true;
}

constexpr unsigned kIronMode = 20;
constexpr unsigned kRainbowMode = 40;

// The table is sized by the library for the mode and then filled.
std::vector<unsigned> ColourTable(unsigned mode)
{
    std::vector<unsigned> table(KrLib_GetColorTableSize(mode));
    KrLib_GetColorTable(mode, table.data());
    return table;
}

// The colours of the palette, as the colour bar of a picture shows them (empty: grey).
std::vector<unsigned> PaletteColours(Palette palette)
{
    switch (palette) {
    case Palette::Iron:
        return ColourTable(kIronMode);
    case Palette::Rainbow:
        return ColourTable(kRainbowMode);
    default:
        return {};
    }
}

// Route serialises this once for /api/palettes.
json PaletteJson()
{
    return {{"iron", ColourTable(kIronMode)}, {"rainbow", ColourTable(kRainbowMode)}};
}

json PlaybackJson(const PlaybackState& p)
{
    return {{"paused", p.paused}, {"speed", p.speed},   {"positionMs", p.positionMs},
            {"lengthMs", p.lengthMs}, {"frame", p.frame}, {"frames", p.frames}};
}

// True when both are the same IP address, however written.
bool SameAddress(const std::string& a, const std::string& b)
{
    unsigned char first[16];
    unsigned char second[16];
    for (const int family : {AF_INET, AF_INET6})
        if (inet_pton(family, a.c_str(), first) == 1 && inet_pton(family, b.c_str(), second) == 1)
            return std::memcmp(first, second, family == AF_INET ? 4 : 16) == 0;
    return false;
}

bool IsAddress(const std::string& host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Only the client limit and the host check are taken from the options.
http::HttpServer::Settings ServerSettings(const ViewOptions& options,
                                          std::function<bool(std::string_view)> hostAllowed)
{
    http::HttpServer::Settings settings;
    settings.maxClients = options.maxClients;
    settings.hostAllowed = std::move(hostAllowed);
    return settings;
}

} // namespace

// Listen host first, then the --allow-host names, all lowercased. Route runs here, so routes_ is
// complete before Serve starts.
ViewServer::ViewServer(const ViewOptions& options, std::string token, FrameHub& hub, FrameSource& source,
                       JpegStream& jpegs)
    : options_(options), token_(std::move(token)), hub_(hub), source_(source), jpegs_(jpegs),
      server_(ServerSettings(options, [this](std::string_view host) { return HostAllowed(host); }),
              [this](const Request& req, Response& res) { Handle(req, res); })
{
    hostNames_.push_back(options.listenHost);
    for (const std::string& name : options.allowHosts)
        hostNames_.push_back(name);
    for (std::string& name : hostNames_)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    Route();
}

// Returns the bound port, which is the chosen one when port 0 was asked for, or a negative value
// on failure, as main expects.
int ViewServer::Bind()
{
    return server_.Bind(options_.listenHost, options_.port);
}

// Blocks until Stop, which is why main runs it on a thread of its own.
void ViewServer::Serve()
{
    server_.Serve();
}

void ViewServer::Stop()
{
    server_.Stop();
}

// A page on another site may reach this server through a name of its own that resolves to this
// machine; its requests carry that name. Only the names this server is reached by are answered:
// loopback, the listen address, the --allow-host names, and any address when it listens on all.
bool ViewServer::HostAllowed(std::string_view hostView) const
{
    const std::string host(hostView);
    if (host == "localhost" || (IsAddress(host) && IsLoopbackHost(host)))
        return true;
    for (const std::string& name : hostNames_)
        if (name == host || SameAddress(name, host))
            return true;
    return IsAddress(host) && (SameAddress(options_.listenHost, "0.0.0.0") || SameAddress(options_.listenHost, "::"));
}

bool ViewServer::Admit(const Request& req, Response& res) const
{
    // Any method other than GET or HEAD counts as control. AccessAllowed decides from the token in
    // the header or the query, whether the listen address is beyond loopback, and --public-view.
    AccessRequest access;
    access.control = req.method != "GET" && req.method != "HEAD";
    access.authorization = req.get_header_value("Authorization");
    access.queryToken = req.get_param_value("token");
    if (!AccessAllowed(access, token_, !IsLoopbackHost(options_.listenHost), options_.publicView)) {
        // The Bearer challenge comes with the 401, as HTTP requires for that status.
        res.set_header("WWW-Authenticate", "Bearer");
        SendError(res, 401, "a valid token is needed");
        return false;
    }
    return true;
}

// Admission runs before routing, so without a token even an unknown path gets 401 rather than 404.
// A path that exists but has no route for the method gets 405.
void ViewServer::Handle(const Request& req, Response& res)
{
    if (!Admit(req, res))
        return;
    // The conditional yields a temporary string in both branches. Binding it to a const reference
    // keeps it alive for the whole call. HEAD is routed as GET.
    const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
    bool pathKnown = false;
    for (const Endpoint& route : routes_) {
        if (req.path != route.path)
            continue;
        pathKnown = true;
        if (method == route.method) {
            route.handler(req, res);
            return;
        }
    }
    if (pathKnown) {
        // A POST to a path served only by GET is told "GET, HEAD" as the allowed methods.
        res.set_header("Allow", method == "POST" ? "GET, HEAD" : "POST");
        SendError(res, 405, "not a method of this endpoint");
        return;
    }
    SendError(res, 404, "no such endpoint");
}

// Paths are matched exactly and in the order below. Each path has one method.
void ViewServer::Route()
{
    const auto get = [this](const char* path, std::function<void(const Request&, Response&)> handler) {
        routes_.push_back({"GET", path, std::move(handler)});
    };
    const auto post = [this](const char* path, std::function<void(const Request&, Response&)> handler) {
        routes_.push_back({"POST", path, std::move(handler)});
    };
    get("/", [page = PageWithAssetsInline()](const Request&, Response& res) {
        // no-cache makes the browser revalidate, so a new page after a restart is not missed.
        res.set_content(page, "text/html; charset=utf-8");
        res.set_header("Cache-Control", "no-cache");
    });
    get("/api/palettes", [palettes = PaletteJson().dump()](const Request&, Response& res) {
        // This is the JSON text built once at construction.
        res.set_content(palettes, kJson);
    });
    get("/api/frame", [this](const Request& req, Response& res) { GetFrame(req, res); });
    get("/api/status", [this](const Request& req, Response& res) { GetStatus(req, res); });
    get("/stream.mjpg", [this](const Request& req, Response& res) { GetStream(req, res); });
    get("/stats.json", [this](const Request& req, Response& res) { GetStats(req, res); });
    get("/snapshot.tiff", [this](const Request& req, Response& res) { GetSnapshot(req, res, true); });
    get("/snapshot.png", [this](const Request& req, Response& res) { GetSnapshot(req, res, false); });
    // These POST routes are control requests for Admit, so they need the token even with
    // --public-view.
    post("/api/settings", [this](const Request& req, Response& res) { PostSettings(req, res); });
    post("/api/regions", [this](const Request& req, Response& res) { PostRegions(req, res); });
    post("/api/record/start", [this](const Request& req, Response& res) { PostRecord(req, res, true); });
    post("/api/record/stop", [this](const Request& req, Response& res) { PostRecord(req, res, false); });
    post("/api/ffc", [this](const Request& req, Response& res) { PostFfc(req, res); });
    post("/api/playback", [this](const Request& req, Response& res) { PostPlayback(req, res); });
}

// Waits for a frame newer than ?after= and sends its table: little-endian words, 1/100 K.
void ViewServer::GetFrame(const Request& req, Response& res)
{
    // Without ?after=, any frame numbered above 0 is answered.
    uint64_t after = 0;
    if (req.has_param("after") && !ParseFrameNumber(req.get_param_value("after"), after)) {
        SendError(res, 400, "after: a frame number");
        return;
    }
    ViewFrame frame;
    // A 204 after the wait tells the client to ask again.
    if (!hub_.WaitNewer(after, kFrameWaitMs, frame)) {
        res.status = 204;
        return;
    }
    // The headers carry the shape needed to read the body. A 160 × 120 table is 19200 words, so
    // the body is 38400 bytes.
    res.set_header("X-Frame-Number", std::to_string(frame.number));
    res.set_header("X-Width", std::to_string(frame.width));
    res.set_header("X-Height", std::to_string(frame.height));
    res.set_header("X-Frame-Time", std::to_string(frame.timeMs));
    res.set_header("X-FFC-State", std::to_string(frame.ffcState));
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(frame.table.data()), frame.table.size() * sizeof(uint16_t),
                    "application/octet-stream");
}

// A multipart stream of the newest pictures: a client that reads slowly skips frames; none queue up.
void ViewServer::GetStream(const Request&, Response& res)
{
    // The provider is called again for every part, and this counter carries the last number sent
    // from one call to the next. It starts at 0, so the first call sends the newest picture. The
    // JpegBytes reference keeps the buffer alive while it is written, and JpegStream::Run leaves
    // such a buffer in use and takes a fresh one.
    auto lastSent = std::make_shared<uint64_t>(0);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
        [this, lastSent](size_t, http::DataSink& sink) {
            uint64_t number = 0;
            // Only the newest picture is handed out, so frames that came while this client was
            // writing are skipped.
            const JpegBytes jpeg = jpegs_.WaitNewer(*lastSent, kStreamWaitMs, number);
            // On a timeout the stream stays open while the client can still be written to.
            // Returning false ends it.
            if (!jpeg)
                return sink.is_writable();
            const std::string head = std::string("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     std::to_string(jpeg->size()) + "\r\nX-Frame-Number: " + std::to_string(number) +
                                     "\r\n\r\n";
            // lastSent advances only after all three writes succeed.
            if (!sink.write(head.data(), head.size()) ||
                !sink.write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()) || !sink.write("\r\n", 2))
                return false;
            *lastSent = number;
            return true;
        });
}

// The copy is taken under the lock, so callers use it without holding the lock.
std::vector<KrRegion> ViewServer::Regions()
{
    std::lock_guard lock(regionsMutex_);
    return regions_;
}

void ViewServer::GetStats(const Request&, Response& res)
{
    ViewFrame frame;
    // With after = 0 this returns the newest frame at once. It waits only while no frame exists
    // yet, and answers 503 after that wait.
    if (!hub_.WaitNewer(0, kFrameWaitMs, frame)) {
        SendError(res, 503, "no frame yet");
        return;
    }
    SendJson(res, FrameStatistics(frame, Regions(), source_.Settings().unit));
}

// The newest frame as a download named for its frame number.
void ViewServer::GetSnapshot(const Request&, Response& res, bool tiff)
{
    ViewFrame frame;
    if (!hub_.WaitNewer(0, kFrameWaitMs, frame)) {
        SendError(res, 503, "no frame yet");
        return;
    }
    formats::Bytes bytes;
    std::string error;
    // Settings are read once, so the palette, the labels and the unit all come from the same
    // state.
    const ViewSettings settings = source_.Settings();
    const bool made = tiff ? SnapshotTiff(frame, bytes, error)
                           : SnapshotPng(frame, settings, PaletteColours(settings.palette), Regions(), bytes, error);
    if (!made) {
        SendError(res, 500, error);
        return;
    }
    // For example, frame 42 is downloaded as "korvan-frame-42.png".
    const std::string name = "korvan-frame-" + std::to_string(frame.number) + (tiff ? ".tiff" : ".png");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_header("X-Frame-Number", std::to_string(frame.number));
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(), tiff ? "image/tiff" : "image/png");
}

void ViewServer::GetStatus(const Request&, Response& res)
{
    json regions = json::array();
    {
        // Only the region list is read under this lock. The other status fields come from the
        // source and the hub.
        std::lock_guard lock(regionsMutex_);
        for (const KrRegion& region : regions_)
            regions.push_back(RegionToJson(region));
    }
    // "ffc" is true only for a camera with --ffc-command.
    json status = {{"source", source_.IsPlayback() ? "recording" : "camera"},
                   {"width", source_.Width()},
                   {"height", source_.Height()},
                   {"frame", hub_.LatestNumber()},
                   {"framesDelivered", source_.FramesDelivered()},
                   {"framesUndecoded", source_.FramesUndecoded()},
                   {"recording", source_.Recording()},
                   {"ffc", !source_.IsPlayback() && options_.hasFfcCommand},
                   {"snapshots", true},
                   {"settings", SettingsToJson(source_.Settings())},
                   {"regions", regions}};
    if (source_.IsPlayback())
        status["playback"] = PlaybackJson(source_.Playback());
    SendJson(res, status);
}

void ViewServer::PostSettings(const Request& req, Response& res)
{
    json body;
    if (!ReadBody(req, res, body))
        return;
    // Starting from the current settings keeps every field the body leaves out. Nothing is applied
    // unless the whole body is valid.
    ViewSettings settings = source_.Settings();
    std::string error;
    if (!UpdateSettings(body, settings, error)) {
        SendError(res, 400, error);
        return;
    }
    source_.SetSettings(settings);
    SendJson(res, SettingsToJson(settings));
}

void ViewServer::PostRegions(const Request& req, Response& res)
{
    json body;
    if (!ReadBody(req, res, body))
        return;
    // The list replaces the old one as a whole, and the answer echoes the parsed form.
    std::vector<KrRegion> regions;
    std::string error;
    if (!ParseRegions(body, regions, error)) {
        SendError(res, 400, error);
        return;
    }
    json list = json::array();
    for (const KrRegion& region : regions)
        list.push_back(RegionToJson(region));
    {
        std::lock_guard lock(regionsMutex_);
        regions_ = std::move(regions);
    }
    SendJson(res, {{"regions", list}});
}

// The server names the file; a request carries no field at all, so no path can come with it.
void ViewServer::PostRecord(const Request& req, Response& res, bool start)
{
    json body;
    if (!ReadBody(req, res, body))
        return;
    // Only an empty body, or an empty object, is accepted.
    if (!body.empty()) {
        SendError(res, 400, "recording takes no fields: the server names the file");
        return;
    }
    std::string name;
    // The source fills in the file name, whether the call starts or stops the recording.
    const unsigned status = start ? source_.StartRecording(name) : source_.StopRecording(name);
    SendLibraryStatus(res, status, {{"file", name}, {"recording", source_.Recording()}});
}

void ViewServer::PostFfc(const Request& req, Response& res)
{
    json body;
    if (!ReadBody(req, res, body))
        return;
    if (!body.empty()) {
        SendError(res, 400, "ffc takes no fields");
        return;
    }
    SendLibraryStatus(res, source_.RunFfc());
}

void ViewServer::PostPlayback(const Request& req, Response& res)
{
    json body;
    if (!ReadBody(req, res, body))
        return;
    // The body is parsed first, so a malformed body gets 400 even when the source is a camera.
    if (!source_.IsPlayback()) {
        SendError(res, 409, "the source is a camera, not a recording");
        return;
    }
    PlaybackRequest request;
    std::string error;
    if (!ParsePlayback(body, request, error)) {
        SendError(res, 400, error);
        return;
    }
    // The changes apply in the order speed, seek, pause, and stop at the first failure. Earlier
    // steps stay applied, and the answer shows the playback state that results.
    unsigned status = KR_STATUS_OK;
    if (request.setSpeed)
        status = source_.SetSpeed(request.speed);
    if (status == KR_STATUS_OK && request.setSeek)
        status = source_.Seek(request.seekMs);
    if (status == KR_STATUS_OK && request.setPause)
        status = source_.Pause(request.pause);
    SendLibraryStatus(res, status, PlaybackJson(source_.Playback()));
}

} // namespace korvan::view
