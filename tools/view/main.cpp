// KORVANView: serves a camera's or a recording's live image and temperatures to web browsers.
#include "access_token.h"
#include "frame_hub.h"
#include "frame_source.h"
#include "jpeg_stream.h"
#include "view_options.h"
#include "view_server.h"

#include "cairo_canvas.h"
#include "option_text.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

constexpr unsigned kPollIntervalMs = 100;

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void OnStopSignal(int)
{
    g_stop.store(true);
}

void InstallStopHandlers()
{
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that goes away mid-answer is not a reason to end
}

// The token from --token-file= or a fresh random one; empty after an error line.
std::string MakeToken(const korvan::view::ViewOptions& options)
{
    std::string token;
    if (options.tokenFile.empty()) {
        token = korvan::view::RandomToken();
        if (token.empty())
            std::fputs("***ERROR:Cannot make a random token.\n", stderr);
        return token;
    }
    std::string error;
    if (!korvan::view::ReadTokenFile(options.tokenFile, token, error)) {
        std::fprintf(stderr, "***ERROR:%s\n", error.c_str());
        return "";
    }
    return token;
}

std::string UrlHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace korvan::view;
    ViewOptions options;
    int status = ParseViewOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (status >= 0)
        return status;
    const std::string token = MakeToken(options);
    if (token.empty())
        return 1;
    InstallStopHandlers();

    FrameHub hub;
    FrameSource source(hub);
    if ((status = source.Start(options)) >= 0)
        return status;
    JpegStream jpegs(hub, options.scale, options.jpegQuality);
    ViewServer server(options, token, hub, source, jpegs);
    const int port = server.Bind();
    if (port < 0) {
        std::fprintf(stderr, "***ERROR:Cannot listen on %s:%u\n", options.listenHost.c_str(), options.port);
        return 1;
    }
    const std::string url = "http://" + UrlHost(options.listenHost) + ":" + std::to_string(port) + "/";
    std::printf("KORVANView: serving %s on %s\n", source.IsPlayback() ? "a recording" : "a camera", url.c_str());
    std::printf("Token: %s\n", token.c_str());
    // Beyond this machine the page itself needs the token, so it goes in the query; on it, the
    // fragment keeps it out of the request line.
    std::printf("Open: %s%s%s\n", url.c_str(), IsLoopbackHost(options.listenHost) ? "#token=" : "?token=",
                token.c_str());
    std::fflush(stdout);

    std::thread serving([&server] { server.Serve(); });
    bool cameraPresent = true;
    while (!g_stop.load() && (cameraPresent = source.Poll()))
        korvan::tools::SleepMs(kPollIntervalMs);
    // Every wait of a connection thread ends at once: the server stops, the hub and the encoder
    // wake their waiters; then the source closes any recording whole.
    server.Stop();
    hub.Close();
    jpegs.Stop();
    serving.join();
    source.Stop();
    // The snapshots' labels fill the font caches; give them back so a leak check sees only our own.
    korvan::formats::ReleaseFontCaches();
    if (!cameraPresent) {
        std::fputs("***ERROR:The camera was disconnected.\n", stderr);
        return 1;
    }
    return 0;
}
