// korvan-rtsp's server. Every path's pipeline is built element by element, never parsed from text,
// so that no file name or option value can change what runs.
#include "rtsp_server.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace korvan::rtsp {
namespace {

// The one role name shared by the token that authenticated requests get and the permissions Mount
// grants on each path; the two must match for a verified user to open a path.
constexpr const char* kRole = "viewer";

// ---- media factory -------------------------------------------------------------------------------

struct PathSpec {
    const RtspOptions* options;
    // Selects the path: true builds /temperature's table, false /thermal's coloured picture.
    bool temperature;
};

// A GObject subclass of the media factory. The parent struct must stay first so a pointer to the
// base can be cast to this type, as CreateElement does.
struct KorvanMediaFactory {
    GstRTSPMediaFactory parent;
    PathSpec pathSpec;
};

struct KorvanMediaFactoryClass {
    GstRTSPMediaFactoryClass parent;
};

// Declared ahead of G_DEFINE_TYPE, which defines it together with the parent-class pointer and
// expects the class and instance init functions below.
GType korvan_media_factory_get_type();
G_DEFINE_TYPE(KorvanMediaFactory, korvan_media_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

GstElement* Make(const char* factory, const char* name = nullptr)
{
    // Every missing element names itself on stderr here, but callers must still test for null and
    // clean up.
    GstElement* element = gst_element_factory_make(factory, name);
    if (element == nullptr)
        g_printerr("***ERROR:the GStreamer element %s is missing\n", factory);
    return element;
}

// One korvansrc per pipeline. Device, serial, recording and loop are set for both paths; palette,
// gain, magnify and the manual range only for /thermal's image output.
GstElement* MakeSource(const PathSpec& pathSpec)
{
    GstElement* src = Make("korvansrc");
    if (src == nullptr)
        return nullptr;
    const RtspOptions& o = *pathSpec.options;
    g_object_set(src, "device", o.device.c_str(), "serial", o.serial.c_str(), "location", o.recording.c_str(), "loop",
                 o.loop ? TRUE : FALSE, nullptr);
    if (pathSpec.temperature) {
        // gst_util_set_object_arg converts the text by the property's own type, so names such as
        // "temperature" or "iron" are given as text.
        gst_util_set_object_arg(G_OBJECT(src), "output", "temperature");
        return src;
    }
    gst_util_set_object_arg(G_OBJECT(src), "output", "image");
    gst_util_set_object_arg(G_OBJECT(src), "palette", o.palette.c_str());
    gst_util_set_object_arg(G_OBJECT(src), "gain", o.gain.c_str());
    // Any magnify other than 3 becomes "1"; ParseRtspOptions lets through only 1 and 3.
    gst_util_set_object_arg(G_OBJECT(src), "magnify", o.magnify == 3 ? "3" : "1");
    g_object_set(src, "low", o.low.c_str(), "high", o.high.c_str(), nullptr);
    return src;
}

// /thermal: the picture in H.264 with every frame sent at once; /temperature: the table as it is.
GstElement* CreateElement(GstRTSPMediaFactory* factory, const GstRTSPUrl*)
{
    // The cast holds because this function is installed only on KorvanMediaFactory's class.
    const PathSpec& pathSpec = reinterpret_cast<KorvanMediaFactory*>(factory)->pathSpec;
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* src = MakeSource(pathSpec);
    if (src == nullptr) {
        // Unreffing the bin frees it with every element already added. Null tells the base factory
        // that no media could be made.
        gst_object_unref(bin);
        return nullptr;
    }
    gst_bin_add(GST_BIN(bin), src);
    if (pathSpec.temperature) {
        // The name "pay0" is how the RTSP media finds the stream's payloader inside the bin.
        GstElement* pay = Make("rtpgstpay", "pay0");
        // The comma expression adds pay to the bin before linking, so after a failed link the bin
        // owns pay and one unref frees both. A null pay short-circuits before it is added.
        if (pay == nullptr || (gst_bin_add(GST_BIN(bin), pay), !gst_element_link(src, pay))) {
            gst_object_unref(bin);
            return nullptr;
        }
        // 96 is the first dynamic RTP payload type.
        g_object_set(pay, "pt", 96, nullptr);
        return bin;
    }
    GstElement* convert = Make("videoconvert");
    GstElement* format = Make("capsfilter");
    GstElement* encoder = Make("x264enc");
    GstElement* pay = Make("rtph264pay", "pay0");
    if (!convert || !format || !encoder || !pay) {
        // None of these are in the bin yet, so each one that was made must be unreffed on its own.
        for (GstElement* e : {convert, format, encoder, pay}) {
            if (e != nullptr)
                gst_object_unref(e);
        }
        gst_object_unref(bin);
        return nullptr;
    }
    // Forcing I420 between videoconvert and the encoder fixes the encoder's input format, whatever
    // the source delivers.
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420");
    g_object_set(format, "caps", caps, nullptr);
    // g_object_set keeps its own reference to the caps, so this one is dropped.
    gst_caps_unref(caps);
    // Both favour low delay and low CPU over compression, so frames leave the encoder as they
    // arrive.
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    // A key frame every second or so, so that a client joining a shared stream starts soon.
    g_object_set(encoder, "bitrate", pathSpec.options->bitrateKbps, "key-int-max", 10u, nullptr);
    // config-interval -1 sends SPS and PPS with every key frame, so a client that joins mid-stream
    // can decode from the next one.
    g_object_set(pay, "pt", 96, "config-interval", -1, nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, format, encoder, pay, nullptr);
    // Once added, the elements belong to the bin, so a failed link needs only the bin unreffed.
    if (!gst_element_link_many(src, convert, format, encoder, pay, nullptr)) {
        gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

// Only create_element is replaced; the base factory still wraps the returned bin in a media and
// shares it.
void korvan_media_factory_class_init(KorvanMediaFactoryClass* klass)
{
    GST_RTSP_MEDIA_FACTORY_CLASS(klass)->create_element = CreateElement;
}

void korvan_media_factory_init(KorvanMediaFactory*) {}

// ---- authentication ------------------------------------------------------------------------------

struct KorvanAuth {
    GstRTSPAuth parent;
    // Points at ThermalServer::passwords_. It is null from init until Start sets it, which happens
    // before the auth is given to the server.
    const PasswordFile* passwords;
    GstRTSPToken* token; // lent to the contexts of authenticated requests
};

struct KorvanAuthClass {
    GstRTSPAuthClass parent;
};

GType korvan_auth_get_type();
G_DEFINE_TYPE(KorvanAuth, korvan_auth, GST_TYPE_RTSP_AUTH)

// Basic credentials checked against the password file's hashes. No token leaves the request
// unauthenticated: the base class then answers 401 with the Basic challenge.
gboolean Authenticate(GstRTSPAuth* auth, GstRTSPContext* ctx)
{
    auto* self = reinterpret_cast<KorvanAuth*>(auth);
    GstRTSPAuthCredential** credentials =
        gst_rtsp_message_parse_auth_credentials(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
    // With no Authorization header the request still goes on, holding no token.
    if (credentials == nullptr)
        return TRUE;
    // A request may carry several credentials. Other schemes are skipped, and the first Basic pair
    // that verifies wins.
    for (GstRTSPAuthCredential** c = credentials; *c != nullptr; ++c) {
        if ((*c)->scheme != GST_RTSP_AUTH_BASIC || (*c)->authorization == nullptr)
            continue;
        gsize length = 0;
        guchar* decoded = g_base64_decode((*c)->authorization, &length);
        // The decoded bytes carry no terminator, so they are copied with their length before being
        // freed.
        const std::string pair(reinterpret_cast<const char*>(decoded), length);
        g_free(decoded);
        // Splitting at the first colon lets the password contain colons: "ann:a:b" is user "ann"
        // with password "a:b".
        const size_t colon = pair.find(':');
        if (colon != std::string::npos && self->passwords->Verify(pair.substr(0, colon), pair.substr(colon + 1))) {
            // Every verified request gets the same token, whose role is kRole.
            ctx->token = self->token;
            break;
        }
    }
    gst_rtsp_auth_credentials_free(credentials);
    return TRUE;
}

void FinalizeAuth(GObject* object)
{
    // Drops the token made in korvan_auth_init, then chains to the parent's finalize, which must
    // run last.
    gst_rtsp_token_unref(reinterpret_cast<KorvanAuth*>(object)->token);
    G_OBJECT_CLASS(korvan_auth_parent_class)->finalize(object);
}

void korvan_auth_class_init(KorvanAuthClass* klass)
{
    GST_RTSP_AUTH_CLASS(klass)->authenticate = Authenticate;
    G_OBJECT_CLASS(klass)->finalize = FinalizeAuth;
}

void korvan_auth_init(KorvanAuth* self)
{
    self->passwords = nullptr;
    // Mount grants this role access and construction on every path, so any user in the password
    // file may open every path.
    self->token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
}

// ---- events --------------------------------------------------------------------------------------

std::string IsoNow()
{
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // The buffer holds the 20 characters this format produces plus the terminator.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void OnClientClosed(GstRTSPClient* client, gpointer)
{
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    // A client without a connection is logged as "?".
    std::printf("%s client %s left\n", IsoNow().c_str(),
                connection != nullptr ? gst_rtsp_connection_get_ip(connection) : "?");
    std::fflush(stdout);
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer)
{
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    std::printf("%s client %s connected\n", IsoNow().c_str(),
                connection != nullptr ? gst_rtsp_connection_get_ip(connection) : "?");
    std::fflush(stdout);
    // The closed handler is attached as each client connects, so every logged arrival gets a
    // matching departure line.
    g_signal_connect(client, "closed", G_CALLBACK(OnClientClosed), nullptr);
}

gboolean OnStopSignal(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    // Keeps the signal source installed; Run removes both sources itself once the loop has
    // returned.
    return G_SOURCE_CONTINUE;
}

void Mount(GstRTSPMountPoints* mounts, const char* path, const PathSpec& pathSpec, bool withAuth)
{
    // pathSpec is filled right after creation; korvan_media_factory_init leaves it alone.
    auto* factory = static_cast<KorvanMediaFactory*>(g_object_new(korvan_media_factory_get_type(), nullptr));
    factory->pathSpec = pathSpec;
    auto* base = GST_RTSP_MEDIA_FACTORY(factory);
    // One pipeline for every client of a path: the camera is opened once.
    gst_rtsp_media_factory_set_shared(base, TRUE);
    if (withAuth) {
        // With a password file, a token holding kRole may see and build this path. Without one, no
        // role is added and no auth is installed, so every client is let in.
        gst_rtsp_media_factory_add_role(base, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    gst_rtsp_mount_points_add_factory(mounts, path, base); // takes the factory
}

bool Loopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1";
}

} // namespace

ThermalServer::~ThermalServer()
{
    // Each step is skipped when Start never got that far. The listening source comes off the
    // default context first, then the server and the loop are released.
    if (source_ != 0)
        g_source_remove(source_);
    if (server_ != nullptr)
        g_object_unref(server_);
    if (loop_ != nullptr)
        g_main_loop_unref(loop_);
}

bool ThermalServer::Start(const RtspOptions& options, std::string& error)
{
    // Copied into the member because every PathSpec points at options_, not at the caller's
    // struct.
    options_ = options;
    // Looked up only to fail early with an install hint; the reference is dropped at once.
    GstElementFactory* source = gst_element_factory_find("korvansrc");
    if (source == nullptr) {
        error = "the GStreamer element korvansrc is not installed (install the kit, or point GST_PLUGIN_PATH at "
                "the folder that holds libgstkorvan.so)";
        return false;
    }
    gst_object_unref(source);
    const bool withAuth = !options_.passwordFile.empty();
    // The password file is loaded before anything is built, so a bad file makes Start fail with
    // Load's message and no server exists yet.
    if (withAuth && !passwords_.Load(options_.passwordFile, error))
        return false;

    server_ = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server_, options_.address.c_str());
    gst_rtsp_server_set_service(server_, std::to_string(options_.port).c_str());
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
    Mount(mounts, "/thermal", PathSpec{&options_, false}, withAuth);
    if (options_.temperature)
        Mount(mounts, "/temperature", PathSpec{&options_, true}, withAuth);
    // The server keeps its own reference to the mount points; this drops the one the getter
    // returned.
    g_object_unref(mounts);
    if (withAuth) {
        auto* auth = static_cast<KorvanAuth*>(g_object_new(korvan_auth_get_type(), nullptr));
        auth->passwords = &passwords_;
        // Basic only, the one scheme Authenticate checks.
        gst_rtsp_auth_set_supported_methods(GST_RTSP_AUTH(auth), GST_RTSP_AUTH_BASIC);
        gst_rtsp_server_set_auth(server_, GST_RTSP_AUTH(auth));
        // gst_rtsp_server_set_auth keeps its own reference, so this one is dropped.
        g_object_unref(auth);
    }
    g_signal_connect(server_, "client-connected", G_CALLBACK(OnClientConnected), nullptr);

    loop_ = g_main_loop_new(nullptr, FALSE);
    GError* failure = nullptr;
    // Binding happens here, so a busy port or an address this machine lacks fails now with GLib's
    // message.
    GSource* listening = gst_rtsp_server_create_source(server_, nullptr, &failure);
    if (listening == nullptr) {
        error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
                (failure != nullptr ? failure->message : "unknown error");
        g_clear_error(&failure);
        return false;
    }
    // Attached to the default main context, the one loop_ runs, so connections are served once Run
    // starts. The id lets the destructor remove it.
    source_ = g_source_attach(listening, nullptr);
    g_source_unref(listening);

    const std::string host = options_.address.find(':') != std::string::npos ? "[" + options_.address + "]"
                                                                               : options_.address;
    // Port() reports the bound port, so with port 0 these lines show the port the system chose.
    std::printf("%s serving rtsp://%s:%d/thermal\n", IsoNow().c_str(), host.c_str(), Port());
    if (options_.temperature)
        std::printf("%s serving rtsp://%s:%d/temperature\n", IsoNow().c_str(), host.c_str(), Port());
    if (!withAuth && !Loopback(options_.address))
        std::printf("%s warning: listening beyond this machine without --password-file: anyone who reaches "
                    "the port sees the camera\n",
                    IsoNow().c_str());
    std::fflush(stdout);
    return true;
}

int ThermalServer::Port() const
{
    // Answers -1 until Start has created the server.
    return server_ != nullptr ? gst_rtsp_server_get_bound_port(server_) : -1;
}

void ThermalServer::Run()
{
    // Needs a successful Start, which creates loop_ and attaches the listening source. Either
    // signal quits the loop, and both sources are removed once g_main_loop_run returns.
    const guint term = g_unix_signal_add(SIGTERM, OnStopSignal, loop_);
    const guint interrupt = g_unix_signal_add(SIGINT, OnStopSignal, loop_);
    g_main_loop_run(loop_);
    g_source_remove(term);
    g_source_remove(interrupt);
    std::printf("%s stopping\n", IsoNow().c_str());
    std::fflush(stdout);
}

} // namespace korvan::rtsp
