// KORVANView run as a user runs it, on KORVANSim recordings and against the camera double, asked
// over HTTP with the same library's client: what each endpoint answers, the frame table against the
// library's own decode, the access and client rules, and that no request names a path.
#include "support/region_builder.h"
#include "support/double_environment.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#include "core/device.h"
#include "core/telemetry.h"
#include "korvan.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace {

using korvan::test::DoubleEnvironment;
using korvan::test::Rectangle;
using korvan::test::RunTool;
using korvan::test::ToolProcess;
using korvan::test::ToolResult;
using nlohmann::json;

constexpr const char* kCamera = "camera=0 product=0x2301 frame_us=38610"; // 25.9 frames per second
constexpr int kStartTimeoutMs = 30000;

// A running KORVANView and where to reach it.
struct Server {
    std::unique_ptr<ToolProcess> process;
    int port = 0;
    std::string token;

    httplib::Client Client() const
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        return client;
    }
    httplib::Headers Auth() const { return {{"Authorization", "Bearer " + token}}; }
};

// A frame as /api/frame sends it.
struct FrameAnswer {
    uint64_t number = 0;
    unsigned width = 0;
    unsigned height = 0;
    uint32_t timeMs = 0;
    std::vector<uint16_t> table;
};

class ViewServer : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    korvan::test::TempDir scratch_;

    std::string Simulate(const std::vector<std::string>& simArgs)
    {
        const std::string path = Path("sample.kri");
        std::vector<std::string> args = simArgs;
        args.push_back(path);
        const ToolResult r = RunTool(KORVAN_KORVANSIM_BINARY, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }

    // Starts KORVANView on a free loopback port; fails the test when it does not come up.
    static Server Start(std::vector<std::string> args, const std::string& cameras = "")
    {
        args.push_back("--listen=127.0.0.1:0");
        Server server;
        server.process = std::make_unique<ToolProcess>(KORVAN_KORVANVIEW_BINARY, args, DoubleEnvironment(cameras));
        EXPECT_TRUE(server.process->WaitForOutput("Open: ", kStartTimeoutMs)) << server.process->Wait(1000).err;
        const std::string& out = server.process->PumpFor(0);
        const size_t at = out.find("http://127.0.0.1:");
        const size_t token = out.find("Token: ");
        if (at == std::string::npos || token == std::string::npos) {
            ADD_FAILURE() << "no address or token in: " << out;
            return server;
        }
        server.port = std::stoi(out.substr(at + std::strlen("http://127.0.0.1:")));
        server.token = out.substr(token + 7, out.find('\n', token) - token - 7);
        return server;
    }

    static FrameAnswer Frame(const Server& server, uint64_t after = 0)
    {
        FrameAnswer frame;
        // Each request waits 3 s at most; a slow start (a sanitizer build) may need a few.
        httplib::Result res = server.Client().Get("/api/frame?after=" + std::to_string(after));
        for (int attempt = 0; attempt < 10 && res && res->status == 204; ++attempt)
            res = server.Client().Get("/api/frame?after=" + std::to_string(after));
        if (!res || res->status != 200) {
            ADD_FAILURE() << "no frame after " << after;
            return frame;
        }
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
        frame.number = std::stoull(res->get_header_value("X-Frame-Number"));
        frame.width = std::stoul(res->get_header_value("X-Width"));
        frame.height = std::stoul(res->get_header_value("X-Height"));
        frame.timeMs = static_cast<uint32_t>(std::stoul(res->get_header_value("X-Frame-Time")));
        EXPECT_EQ(res->body.size(), size_t{frame.width} * frame.height * 2);
        frame.table.resize(res->body.size() / 2);
        std::memcpy(frame.table.data(), res->body.data(), frame.table.size() * 2);
        return frame;
    }

    static json Post(const Server& server, const std::string& path, const json& body, int expectStatus = 200)
    {
        const auto res = server.Client().Post(path, server.Auth(), body.dump(), "application/json");
        if (!res) {
            ADD_FAILURE() << path << ": no answer";
            return {};
        }
        EXPECT_EQ(res->status, expectStatus) << path << " " << body.dump() << ": " << res->body;
        return json::parse(res->body, nullptr, false);
    }

    static json GetJson(const Server& server, const std::string& path)
    {
        const auto res = server.Client().Get(path);
        if (!res || res->status != 200) {
            ADD_FAILURE() << path << ": " << (res ? res->status : -1);
            return {};
        }
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        return json::parse(res->body);
    }

    // Stops playback and returns the frame that stays the newest.
    static FrameAnswer PausedFrame(const Server& server)
    {
        Post(server, "/api/playback", {{"pause", true}});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const FrameAnswer frame = Frame(server);
        EXPECT_EQ(Frame(server).number, frame.number) << "the paused frame moved on";
        return frame;
    }
};

// Every frame of a recording decoded here through a passive player, by its TIME: the tables in
// hundredths of a kelvin, as the frame endpoint promises them.
std::map<uint32_t, std::vector<uint16_t>> ReferenceTables(const std::string& recording, double emissivity)
{
    std::map<uint32_t, std::vector<uint16_t>> tables;
    _KrDev* handle = nullptr;
    if (KrLib_FileReadPassiveSetup(&handle, recording.c_str()) != KR_STATUS_OK)
        return tables;
    KrLib_SetEmissivity(handle, emissivity);
    const unsigned pixels = KrLib_GetFrameWidth(handle) * KrLib_GetFrameHeight(handle);
    std::vector<unsigned char> raw(handle->frameBytes);
    std::vector<uint16_t> table(pixels);
    KrLib_CaptureStart(handle);
    while (KrLib_FileReadPassiveNext(handle, raw.data(), static_cast<unsigned>(raw.size())) == KR_STATUS_OK &&
           !KrLib_GetFileReadEOF(handle)) {
        const korvan::Telemetry telemetry(KrLib_GetTelemetryData(handle, raw.data()));
        if (KrLib_Decode(handle, raw.data(), table.data(), pixels * 2, 0, 1) == KR_STATUS_OK) {
            const int factor = 100 / KrLib_GetLastTempResolution(handle);
            std::vector<uint16_t>& kept = tables[telemetry.time()];
            for (const uint16_t word : table)
                kept.push_back(static_cast<uint16_t>(word * factor));
        }
        KrLib_FinishDecode(handle);
    }
    KrLib_CaptureStop(handle);
    KrLib_Release(handle);
    return tables;
}

KrRegionStats Measure(const FrameAnswer& frame, const KrRegion& region)
{
    KrRegionStats stats{};
    EXPECT_EQ(KrLib_MeasureTableRegion(frame.table.data(), frame.width, frame.height, 100, &region, nullptr, 0, nullptr,
                                       &stats),
              KR_STATUS_OK);
    return stats;
}

// ---- the frame table ---------------------------------------------------------------------------

struct TableCase {
    const char* name;
    std::vector<std::string> simArgs;
    double emissivity; // set through /api/settings when below 1
};

void PrintTo(const TableCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameTable : public ViewServer, public testing::WithParamInterface<TableCase> {};

TEST_P(FrameTable, EqualsTheLibrarysTableOfTheSameFrame)
{
    const std::string recording = Simulate(GetParam().simArgs);
    const auto reference = ReferenceTables(recording, GetParam().emissivity);
    ASSERT_FALSE(reference.empty());
    const Server server = Start({"--read-kri=" + recording, "--speed=4"});
    uint64_t after = 0;
    if (GetParam().emissivity < 1.0) {
        Post(server, "/api/settings", {{"emissivity", GetParam().emissivity}});
        after = Frame(server).number + 1; // the frame being decoded meanwhile may predate the change
    }
    for (int i = 0; i < 5; ++i) {
        const FrameAnswer frame = Frame(server, after);
        EXPECT_GT(frame.number, after);
        after = frame.number;
        const auto expected = reference.find(frame.timeMs);
        ASSERT_NE(expected, reference.end()) << "no frame of the recording has TIME " << frame.timeMs;
        EXPECT_EQ(frame.table, expected->second) << "frame " << frame.number;
    }
}

const TableCase kTableCases[] = {
    {"TypeB", {"--model=2301", "--frames=60"}, 1.0},
    {"TypeBResolution10", {"--model=2301", "--frames=60", "--resolution=10"}, 1.0},
    {"TypeALarge", {"--model=2302", "--frames=60"}, 1.0},
    {"TypeBWithEmissivity", {"--model=2301", "--frames=60"}, 0.8},
};

INSTANTIATE_TEST_SUITE_P(Recordings, FrameTable, testing::ValuesIn(kTableCases),
                         [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// ---- what each endpoint sends -------------------------------------------------------------------

TEST_F(ViewServer, ServesThePageTheStreamAndTheSnapshotsOfTheNewestFrame)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2301", "--frames=60"}), "--loop", "--scale=2"});
    httplib::Client client = server.Client();

    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<canvas id=\"frame\""), std::string::npos);
    EXPECT_NE(page->body.find("function frameLoop"), std::string::npos) << "the script is part of the page";

    const json palettes = GetJson(server, "/api/palettes");
    std::vector<unsigned> iron(KrLib_GetColorTableSize(20));
    KrLib_GetColorTable(20, iron.data());
    EXPECT_EQ(palettes["iron"].get<std::vector<unsigned>>(), iron);

    const FrameAnswer frame = PausedFrame(server);
    const auto tiff = client.Get("/snapshot.tiff");
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->get_header_value("Content-Type"), "image/tiff");
    EXPECT_EQ(tiff->get_header_value("X-Frame-Number"), std::to_string(frame.number));
    EXPECT_EQ(tiff->body.substr(0, 4), std::string("II*\0", 4));
    EXPECT_GE(tiff->body.size(), frame.table.size() * 2);
    const auto png = client.Get("/snapshot.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(png->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(png->get_header_value("Content-Disposition").find("attachment"), std::string::npos);

    // Two parts of the stream: JPEG pictures of the magnified frame.
    std::string received;
    httplib::Client streamClient = server.Client();
    Post(server, "/api/playback", {{"pause", false}});
    std::string contentType;
    streamClient.Get(
        "/stream.mjpg",
        [&](const httplib::Response& res) {
            contentType = res.get_header_value("Content-Type");
            return true;
        },
        [&](const char* data, size_t length) {
            received.append(data, length);
            return received.size() < 2 || received.find("--korvanframe", 2) == std::string::npos ||
                   received.find("--korvanframe", received.find("--korvanframe", 2) + 1) == std::string::npos;
        });
    EXPECT_EQ(contentType, "multipart/x-mixed-replace; boundary=korvanframe");
    const size_t bodyStart = received.find("\r\n\r\n") + 4;
    const size_t lengthAt = received.find("Content-Length: ");
    ASSERT_NE(lengthAt, std::string::npos) << received.substr(0, 200);
    const size_t length = std::stoul(received.substr(lengthAt + 16));
    ASSERT_GE(received.size(), bodyStart + length);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    EXPECT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(received.data() + bodyStart), length,
                                  &width, &height, &subsampling, &colourspace),
              0);
    tjDestroy(decoder);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
}

TEST_F(ViewServer, StatisticsAreTheLibrarysMeasurementInTheChosenUnit)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2302", "--frames=40"})});
    const FrameAnswer frame = PausedFrame(server);
    json regions = {{"regions",
                     {{{"kind", "rectangle"}, {"points", {{10, 20}, {60, 50}}}},
                      {{"kind", "point"}, {"points", {{5, 6}}}},
                      {{"kind", "ellipse"}, {"points", {{100, 0}, {200, 80}}}}}}};
    Post(server, "/api/regions", regions);
    Post(server, "/api/settings", {{"unit", "F"}});

    const json stats = GetJson(server, "/stats.json");
    EXPECT_EQ(stats["frame"], frame.number);
    EXPECT_EQ(stats["unit"], "F");
    const auto expectStats = [](const json& got, const KrRegionStats& want) {
        EXPECT_EQ(got["pixels"], want.pixels);
        EXPECT_NEAR(got["min"].get<double>(), KrLib_KelvinToUnit(want.minKelvin, KR_UNIT_FAHRENHEIT), 1e-9);
        EXPECT_NEAR(got["max"].get<double>(), KrLib_KelvinToUnit(want.maxKelvin, KR_UNIT_FAHRENHEIT), 1e-9);
        EXPECT_NEAR(got["mean"].get<double>(), KrLib_KelvinToUnit(want.meanKelvin, KR_UNIT_FAHRENHEIT), 1e-9);
        EXPECT_NEAR(got["std"].get<double>(), want.stdKelvin * 1.8, 1e-9);
        EXPECT_EQ(got["maxX"], want.maxX);
        EXPECT_EQ(got["maxY"], want.maxY);
    };
    expectStats(stats["image"], Measure(frame, Rectangle(0, 0, 159, 119)));
    expectStats(stats["regions"][0]["stats"], Measure(frame, Rectangle(10, 20, 60, 50)));
    KrRegion point{};
    point.kind = KR_REGION_POINT;
    point.count = 1;
    point.x[0] = 5;
    point.y[0] = 6;
    expectStats(stats["regions"][1]["stats"], Measure(frame, point));
    // Clipped to the frame, as the library clips it.
    KrRegion ellipse = Rectangle(100, 0, 200, 80);
    ellipse.kind = KR_REGION_ELLIPSE;
    expectStats(stats["regions"][2]["stats"], Measure(frame, ellipse));
}

// ---- control and its errors --------------------------------------------------------------------

struct BadBody {
    const char* path;
    std::string body;
    int status;
};

TEST_F(ViewServer, ControlRequestsRefuseWhatTheyCannotDo)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2301", "--frames=30"})});
    httplib::Client client = server.Client();
    const BadBody cases[] = {
        {"/api/settings", "not json", 400},
        {"/api/settings", "[1, 2]", 400},
        {"/api/settings", R"({"palette": "sepia"})", 400},
        {"/api/settings", R"({"gain": "locked", "range": [300, 290]})", 400},
        {"/api/settings", R"({"unit": "R"})", 400},
        {"/api/settings", R"({"isotherms": [{"low": 310, "high": 300}]})", 400},
        {"/api/settings", R"({"colour": "red"})", 400},
        {"/api/regions", R"({"regions": [{"kind": "rectangle", "points": [[1, 2]]}]})", 400},
        {"/api/regions", R"({"regions": [{"kind": "star", "points": [[1, 2]]}]})", 400},
        {"/api/regions", R"({"regions": [{"kind": "point", "points": [[1.5, 2]]}]})", 400},
        {"/api/playback", R"({"speed": 100})", 400},
        {"/api/playback", R"({"seekMs": -5})", 400},
        {"/api/playback", R"({"seekMs": 99999999})", 400},
        {"/api/record/start", "", 409}, // a recording cannot be recorded again
        {"/api/ffc", "", 409},
    };
    for (const BadBody& c : cases) {
        const auto res = client.Post(c.path, server.Auth(), c.body, "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body << ": " << res->body;
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << res->body;
    }
    // Nothing of the refused requests stuck.
    EXPECT_EQ(GetJson(server, "/api/status")["settings"]["palette"], "iron");

    const json settings = Post(server, "/api/settings", {{"palette", "rainbow"}, {"gain", "locked"}, {"range", {290, 310}}});
    EXPECT_EQ(settings["palette"], "rainbow");
    EXPECT_EQ(settings["range"], json({290, 310}));
    EXPECT_EQ(GetJson(server, "/api/status")["settings"], settings);
}

TEST_F(ViewServer, PlaybackPausesSeeksAndResumes)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2301", "--frames=60"})});
    const FrameAnswer paused = PausedFrame(server);
    json playback = GetJson(server, "/api/status")["playback"];
    EXPECT_TRUE(playback["paused"]);
    EXPECT_EQ(playback["frames"], 60);

    Post(server, "/api/playback", {{"seekMs", 0}, {"speed", 2.0}, {"pause", false}});
    const FrameAnswer next = Frame(server, paused.number);
    EXPECT_GT(next.number, paused.number);
    playback = GetJson(server, "/api/status")["playback"];
    EXPECT_FALSE(playback["paused"]);
    EXPECT_EQ(playback["speed"], 2.0);
    EXPECT_LT(playback["frame"].get<unsigned>(), 30u) << "the seek went back to the start";
}

// ---- access -------------------------------------------------------------------------------------

TEST_F(ViewServer, ViewingIsOpenOnLoopbackAndControlNeedsTheBearerToken)
{
    const std::string tokenFile = Path("token");
    std::ofstream(tokenFile) << "a-token-from-a-file-0123\n";
    const Server server = Start({"--read-kri=" + Simulate({"--model=2301", "--frames=30"}), "--token-file=" + tokenFile});
    EXPECT_EQ(server.token, "a-token-from-a-file-0123");
    httplib::Client client = server.Client();
    for (const char* path : {"/", "/api/status", "/stats.json", "/snapshot.tiff", "/api/frame"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
    }
    const std::string body = R"({"palette": "grey"})";
    const std::pair<httplib::Headers, int> attempts[] = {
        {{}, 401},
        {{{"Authorization", "Bearer wrong-token-wrong-token"}}, 401},
        {{{"Authorization", "a-token-from-a-file-0123"}}, 401},
        {{{"Authorization", "Bearer a-token-from-a-file-0123"}}, 200},
    };
    for (const auto& [headers, status] : attempts) {
        const auto res = client.Post("/api/settings", headers, body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
        if (status == 401) {
            EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
        }
    }
    const auto viaQuery = client.Post("/api/settings?token=a-token-from-a-file-0123", body, "application/json");
    ASSERT_TRUE(viaQuery);
    EXPECT_EQ(viaQuery->status, 401) << "control takes the token from the header only";
}

// A socket that asks for a path and then reads nothing: a client as slow as they come.
class StalledClient {
public:
    StalledClient(int port, const std::string& path)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        connected_ = connected_ && send(fd_, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    }
    ~StalledClient() { close(fd_); }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;
    bool Connected() const { return connected_; }

    // Reads until `done` holds for what has arrived, or `timeoutMs` passes; returns what arrived.
    template <typename Done>
    std::string ReadUntil(Done done, int timeoutMs)
    {
        timeval timeout{0, 50000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        int large = 1 << 20; // reading again, at full speed
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[65536];
        while (!done(data_) && std::chrono::steady_clock::now() < end) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0)
                data_.append(buffer, static_cast<size_t>(n));
            else if (n == 0)
                break;
        }
        return data_;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string data_;
};

TEST_F(ViewServer, ConnectionsBeyondTheLimitAreAnswered503)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2301", "--frames=60"}), "--loop", "--max-clients=2"});
    {
        StalledClient first(server.port, "/stream.mjpg");
        StalledClient second(server.port, "/stream.mjpg");
        ASSERT_TRUE(first.Connected() && second.Connected());
        const auto answered = [](const std::string& data) { return data.find("200 OK") != std::string::npos; };
        EXPECT_TRUE(answered(first.ReadUntil(answered, 20000)));
        EXPECT_TRUE(answered(second.ReadUntil(answered, 20000)));
        const auto refused = server.Client().Get("/api/status");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
    }
    // Closed streams give their places back.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto res = server.Client().Get("/api/status");
        if (res && res->status == 200)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the server stayed full after its clients left";
}

// The frame numbers of the stream parts in `data`, in order.
std::vector<uint64_t> PartNumbers(const std::string& data)
{
    std::vector<uint64_t> numbers;
    for (size_t at = data.find("X-Frame-Number: "); at != std::string::npos; at = data.find("X-Frame-Number: ", at + 1))
        numbers.push_back(std::stoull(data.substr(at + 16)));
    return numbers;
}

TEST_F(ViewServer, AStalledStreamClientSkipsFramesAndHoldsNothingUp)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2302", "--frames=200"}), "--loop", "--speed=4",
                                 "--scale=8", "--quality=100"});
    StalledClient stalled(server.port, "/stream.mjpg");
    ASSERT_TRUE(stalled.Connected());
    // Frames go on for everyone else while the stalled client reads nothing.
    const uint64_t before = Frame(server).number;
    uint64_t after = before;
    while (after < before + 200) { // more than the kernel's socket buffers hold
        const uint64_t next = Frame(server, after).number;
        ASSERT_GT(next, after) << server.process->PumpFor(100) << server.process->Wait(2000).err;
        after = next;
    }
    // When it reads again it gets to the newest pictures, having skipped those it could not take.
    const std::string data = stalled.ReadUntil(
        [after](const std::string& d) {
            const std::vector<uint64_t> numbers = PartNumbers(d);
            return !numbers.empty() && numbers.back() > after;
        },
        90000);
    const std::vector<uint64_t> numbers = PartNumbers(data);
    ASSERT_FALSE(numbers.empty());
    EXPECT_GT(numbers.back(), after);
    EXPECT_LT(numbers.size(), numbers.back() - numbers.front()) << "every frame was queued for the stalled client";
}

TEST_F(ViewServer, RequestsCarryNoPathsAndNoOversizedBodies)
{
    const Server server = Start({"--read-kri=" + Simulate({"--model=2301", "--frames=30"})});
    httplib::Client client = server.Client();
    for (const char* path : {"/../../../../etc/passwd", "/etc/passwd", "/viewer.js", "/%2e%2e/%2e%2e/etc/passwd",
                             "/api/frame/../../etc/passwd"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    const std::string target = Path("chosen.kri");
    const auto named = client.Post("/api/record/start", server.Auth(), json({{"path", target}}).dump(), "application/json");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->status, 400);
    struct stat info{};
    EXPECT_NE(stat(target.c_str(), &info), 0) << "a file was made where the request said";

    const std::string huge(100 * 1024, ' ');
    const auto oversized = client.Post("/api/settings", server.Auth(), "{" + huge + "}", "application/json");
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->status, 413);
}

// ---- the camera ---------------------------------------------------------------------------------

TEST_F(ViewServer, RecordsTheCameraToAFileItNamesInTheRecordFolder)
{
    const std::string folder = Path("records");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const Server server = Start({"--record-dir=" + folder}, kCamera);
    const FrameAnswer frame = Frame(server);
    EXPECT_EQ(frame.width, 80u);
    EXPECT_EQ(GetJson(server, "/api/status")["source"], "camera");

    const json started = Post(server, "/api/record/start", json::object());
    const std::string name = started["file"];
    EXPECT_EQ(name.rfind("korvan-", 0), 0u) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
    Post(server, "/api/record/start", json::object(), 409);
    Frame(server, Frame(server).number + 10); // some frames into the file
    const json stopped = Post(server, "/api/record/stop", json::object());
    EXPECT_EQ(stopped["file"], name);
    Post(server, "/api/record/stop", json::object(), 409);

    _KrDev* handle = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&handle, (folder + "/" + name).c_str()), KR_STATUS_OK);
    EXPECT_GE(KrLib_GetFileFrames(handle), 10u);
    KrLib_Release(handle);
    Post(server, "/api/playback", {{"pause", true}}, 409);
    Post(server, "/api/ffc", json::object(), 409); // no FFC command configured
}

TEST_F(ViewServer, SerialChoosesTheCamera)
{
    // Only the second camera is 160 x 120.
    const Server server = Start({"--serial=0002-0000-0000-0000"},
                                "camera=0 serial=1,0,0,0 camera=1 product=0x2303 serial=2,0,0,0");
    const FrameAnswer frame = Frame(server);
    EXPECT_EQ(frame.width, 160u);
    EXPECT_EQ(frame.height, 120u);
}

TEST_F(ViewServer, RunsTheConfiguredFfcCommandAndStopsCleanlyOnTerminate)
{
    const Server server = Start({"--ffc-command=0100,4C"}, kCamera);
    Frame(server);
    Post(server, "/api/ffc", json::object());
    server.process->Signal(SIGTERM);
    const ToolResult r = server.process->Wait(20000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// ---- the command line ---------------------------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, RefusesWithOneErrorLine)
{
    const ToolResult r = RunTool(KORVAN_KORVANVIEW_BINARY, GetParam().args, DoubleEnvironment("camera=0"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
}

const CommandLineCase kCommandLineCases[] = {
    {"Unknown", {"--frobnicate"}, "***ERROR:Unknown option: --frobnicate\n"},
    {"ListenWithoutPort", {"--listen=127.0.0.1"}, "***ERROR:Invalid value after '--listen=' (expected ADDRESS:PORT): 127.0.0.1\n"},
    {"ListenNotAnAddress", {"--listen=example.org:80"}, "***ERROR:Invalid value after '--listen=' (expected ADDRESS:PORT): example.org:80\n"},
    {"ListenPortTooLarge", {"--listen=127.0.0.1:65536"}, "***ERROR:Invalid value after '--listen=' (expected ADDRESS:PORT): 127.0.0.1:65536\n"},
    {"NoClients", {"--max-clients=0"}, "***ERROR:Invalid value after '--max-clients=': 0\n"},
    {"TooManyClients", {"--max-clients=257"}, "***ERROR:Invalid value after '--max-clients=': 257\n"},
    {"NegativeScale", {"--scale=-1"}, "***ERROR:Invalid value after '--scale=': -1\n"},
    {"SpeedTooHigh", {"--speed=17"}, "***ERROR:Invalid value after '--speed=': 17\n"},
    {"BadFfcCommand", {"--ffc-command=12"}, "***ERROR:Invalid value after '--ffc-command=' (expected MODULE_ID,COMMAND_ID_BASE): 12\n"},
    {"EmptyRecording", {"--read-kri="}, "***ERROR:Path is not specified after '--read-kri='.\n"},
    {"DeviceAndRecording", {"--dev=/dev/video0", "--read-kri=a.kri"}, "***ERROR:--dev and --read-kri must be specified exclusively.\n"},
    {"LoopWithoutRecording", {"--loop"}, "***ERROR:--loop needs --read-kri.\n"},
    {"MissingTokenFile", {"--token-file=/nonexistent/token"}, "***ERROR:Cannot read the token file: /nonexistent/token\n"},
    {"MissingRecording", {"--read-kri=/nonexistent/a.kri"}, "***ERROR:23: file I/O error\n"},
    {"NoCamera", {"--dev=/dev/video9"}, "***ERROR:3: device not found\n"},
    {"MalformedSerial", {"--serial=12-34"}, "***ERROR:Malformed serial '12-34': expected four groups of four "
                                            "hexadecimal digits, as KORVANConfig --list prints it (0123-4567-89AB-CDEF)\n"},
    {"DeviceAndSerial", {"--dev=/dev/video0", "--serial=0001-0000-0000-0000"}, "***ERROR:--dev and --serial can not be specified together\n"},
    {"SerialAndRecording", {"--serial=0001-0000-0000-0000", "--read-kri=a.kri"}, "***ERROR:--serial and --read-kri must be specified exclusively.\n"},
    {"NoCameraWithSerial", {"--serial=00FF-00FF-00FF-00FF"}, "***ERROR:No camera with serial 00FF-00FF-00FF-00FF (KORVANConfig --list shows the serials)\n"},
};

INSTANTIATE_TEST_SUITE_P(Errors, CommandLine, testing::ValuesIn(kCommandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(CommandLineHelp, PrintsTheUsageAndExitsWith1)
{
    const ToolResult r = RunTool(KORVAN_KORVANVIEW_BINARY, {"--help"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("Usage: KORVANView [OPTIONS]\n", 0), 0u);
    EXPECT_NE(r.err.find("--public-view"), std::string::npos);
}

} // namespace
