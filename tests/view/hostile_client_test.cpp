// KORVANView against clients that do not play fair, over raw sockets: the status each hostile
// request must get, pipelined requests, clients that trickle, and a stop while they do.
#include "support/double_environment.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

#include "korvan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvan::test::DoubleEnvironment;
using korvan::test::RunTool;
using korvan::test::TempDir;
using korvan::test::ToolProcess;
using korvan::test::ToolResult;
using Clock = std::chrono::steady_clock;

constexpr const char* kCamera = "camera=0 product=0x2301 frame_us=38610";

int Milliseconds(Clock::duration d)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// One TCP connection to the server, read and written as raw bytes.
class Connection {
public:
    explicit Connection(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes)
    {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives until the server closes, `count` answers' status lines are in, or `timeoutMs`.
    std::string Read(int timeoutMs, size_t count = 1)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[65536];
        while (Statuses(data_).size() < count || !AnswerComplete()) {
            const int left = Milliseconds(end - Clock::now());
            pollfd wait{fd_, POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, left) <= 0)
                break;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            data_.append(buffer, static_cast<size_t>(n));
        }
        return data_;
    }
    // True once the server closed the connection (waits up to `timeoutMs`).
    bool ClosedWithin(int timeoutMs)
    {
        Read(timeoutMs, 1000);
        return closed_;
    }
    // The status codes of the answers in `data`, in order.
    static std::vector<int> Statuses(const std::string& data)
    {
        std::vector<int> statuses;
        static const std::regex status("HTTP/1\\.1 (\\d{3}) ");
        for (auto it = std::sregex_iterator(data.begin(), data.end(), status); it != std::sregex_iterator(); ++it)
            statuses.push_back(std::stoi((*it)[1]));
        return statuses;
    }

private:
    // The last answer's body is in whole (by its Content-Length), so a count reached mid-body waits.
    bool AnswerComplete() const
    {
        const size_t head = data_.rfind("HTTP/1.1 ");
        const size_t bodyAt = data_.find("\r\n\r\n", head);
        if (bodyAt == std::string::npos)
            return false;
        static const std::regex length("Content-Length: (\\d+)");
        std::smatch match;
        const std::string headText = data_.substr(head, bodyAt - head);
        if (!std::regex_search(headText, match, length))
            return true;
        return data_.size() >= bodyAt + 4 + std::stoul(match[1]);
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string data_;
};

// A running KORVANView on a free loopback port.
struct Server {
    std::unique_ptr<ToolProcess> process;
    int port = 0;
    std::string token;
};

Server StartServer(std::vector<std::string> args, const std::string& cameras = "")
{
    args.push_back("--listen=127.0.0.1:0");
    Server server;
    server.process = std::make_unique<ToolProcess>(KORVAN_KORVANVIEW_BINARY, args, DoubleEnvironment(cameras));
    EXPECT_TRUE(server.process->WaitForOutput("Open: ", 30000)) << server.process->Wait(1000).err;
    const std::string out = server.process->PumpFor(0);
    static const std::regex address("http://127\\.0\\.0\\.1:(\\d+)/\\nToken: ([0-9a-f]+)");
    std::smatch match;
    if (!std::regex_search(out, match, address)) {
        ADD_FAILURE() << "no address or token in: " << out;
        return server;
    }
    server.port = std::stoi(match[1]);
    server.token = match[2];
    return server;
}

std::string Simulate(const TempDir& dir, const std::string& frames = "60")
{
    const std::string path = dir.Path("sample.kri");
    const ToolResult r = RunTool(KORVAN_KORVANSIM_BINARY, {"--model=2301", "--frames=" + frames, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// ---- one request, one status --------------------------------------------------------------------

struct HostileCase {
    const char* name;
    std::string request; // "{token}" becomes the server's token
    int status;
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Get(const std::string& target, const std::string& headers = "Host: 127.0.0.1\r\n")
{
    return "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
}

std::string Post(const std::string& target, const std::string& body, const std::string& more = "",
                 const std::string& host = "localhost", const std::string& token = "{token}")
{
    return "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + token + "\r\n" + more +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string Chunked(const std::string& target, size_t bytes)
{
    std::string request = "POST " + target +
                          " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer {token}\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n";
    const std::string chunk(4096, ' ');
    for (size_t sent = 0; sent < bytes; sent += chunk.size())
        request += "1000\r\n" + chunk + "\r\n";
    return request + "0\r\n\r\n";
}

std::string ManyHeaders(size_t lines, size_t length)
{
    std::string headers = "Host: 127.0.0.1\r\n";
    for (size_t i = 0; i < lines; ++i)
        headers += "X-Filler-" + std::to_string(i) + ": " + std::string(length, 'x') + "\r\n";
    return headers;
}

std::string ManyRanges()
{
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 1000; ++i) // within the header limit, so that the ranges themselves are judged
        ranges += ",0-1000";
    return "Host: 127.0.0.1\r\nRange: " + ranges + "\r\n";
}

const HostileCase kHostileCases[] = {
    // A page elsewhere that reaches this machine by a name of its own (DNS rebinding) gets nothing.
    {"ForeignHostFrame", Get("/api/frame?after=0", "Host: evil.example\r\n"), 421},
    {"ForeignHostWithPort", Get("/snapshot.tiff", "Host: evil.example:8080\r\n"), 421},
    {"ForeignHostStatus", Get("/api/status", "Host: 127.0.0.1.evil.example\r\n"), 421},
    {"ForeignHostBeforeToken", Post("/api/settings", "{}", "", "evil.example", "wrong"), 421},
    {"NoHost", "GET /api/status HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
    {"TwoHosts", Get("/api/status", "Host: 127.0.0.1\r\nHost: evil.example\r\n"), 400},
    {"LoopbackName", Get("/api/status", "Host: localhost:8080\r\n"), 200},
    {"LoopbackV6", Get("/api/status", "Host: [::1]:8080\r\n"), 200},
    {"AllowedName", Get("/api/status", "Host: camera.local:8080\r\n"), 200},
    {"OldClientWithoutHost", "GET /api/status HTTP/1.0\r\n\r\n", 200},
    // Control needs the token; viewing on loopback does not.
    {"NoToken", "POST /api/settings HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
     401},
    {"WrongToken", Post("/api/settings", "{}", "", "localhost", "0123456789abcdef0123456789abcdef"), 401},
    {"GoodToken", Post("/api/settings", "{}"), 200},
    // Limits, before the request is read to its end.
    {"LongRequestLine", Get("/api/status?" + std::string(9000, 'a')), 414},
    {"TooManyHeaderLines", Get("/api/status", ManyHeaders(101, 4)), 431},
    {"HeadersTooLong", Get("/api/status", ManyHeaders(20, 1000)), 431},
    {"BodyTooLong", Post("/api/settings", "{" + std::string(70000, ' ') + "}"), 413},
    {"DeclaredBodyTooLong",
     "POST /api/settings HTTP/1.1\r\nHost: localhost\r\nContent-Length: 999999999999\r\nConnection: close\r\n\r\n", 413},
    {"ChunkedBodyTooLong", Chunked("/api/settings", 70000), 413},
    {"ChunkedBodyFits", Chunked("/api/settings", 8000), 200},
    {"GzipBody", Post("/api/settings", "{}", "Content-Encoding: gzip\r\n"), 415},
    {"GzipTransfer", "POST /api/settings HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
    {"LengthAndChunked", Post("/api/settings", "{}", "Transfer-Encoding: chunked\r\n"), 400},
    {"LengthsDisagree", Post("/api/settings", "{}", "Content-Length: 3\r\n"), 400},
    // Ranges are not served: generated content goes whole, once.
    {"ManyRangesOnPage", Get("/", ManyRanges()), 200},
    {"ManyRangesOnSnapshot", Get("/snapshot.tiff", ManyRanges()), 200},
    // Form and numbers.
    {"SpaceBeforeColon", Get("/api/status", "Host : 127.0.0.1\r\n"), 400},
    {"ControlInHeader", Get("/api/status", std::string("Host: 127.0.0.1\r\nX-A: a\x01z\r\n")), 400},
    {"FoldedHeader", Get("/api/status", "Host: 127.0.0.1\r\n  folded\r\n"), 400},
    {"HttpTwo", "GET /api/status HTTP/2.0\r\nHost: localhost\r\n\r\n", 505},
    {"AbsoluteTarget", Get("http://127.0.0.1/api/status"), 400},
    {"BrokenEscape", Get("/api/status%zz"), 400},
    {"FrameNumberTooLarge", Get("/api/frame?after=99999999999999999999"), 400},
    {"CoordinateBeyondTheField", Post("/api/regions", R"({"regions":[{"kind":"point","points":[[18446744073709551615,1]]}]})"),
     400},
    {"CoordinateNegative", Post("/api/regions", R"({"regions":[{"kind":"point","points":[[-1,1]]}]})"), 200},
    {"MethodNotTaken", Get("/api/settings"), 405},
};

class HostileRequest : public testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        server_ = new Server(StartServer({"--read-kri=" + Simulate(*dir_), "--loop", "--allow-host=Camera.Local"}));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete dir_;
    }
    static TempDir* dir_;
    static Server* server_;
};

TempDir* HostileRequest::dir_ = nullptr;
Server* HostileRequest::server_ = nullptr;

TEST_P(HostileRequest, GetsItsStatus)
{
    std::string request = GetParam().request;
    for (size_t at = request.find("{token}"); at != std::string::npos; at = request.find("{token}"))
        request.replace(at, 7, server_->token);
    Connection connection(server_->port);
    ASSERT_TRUE(connection.Connected());
    connection.Send(request); // a refused request may be cut off while it is being sent
    const std::string answer = connection.Read(10000);
    const std::vector<int> statuses = Connection::Statuses(answer);
    ASSERT_EQ(statuses.size(), 1u) << answer.substr(0, 300);
    EXPECT_EQ(statuses[0], GetParam().status) << answer.substr(0, 300);
    EXPECT_EQ(answer.find("multipart/byteranges"), std::string::npos);
    if (statuses[0] == 421) {
        EXPECT_EQ(answer.find("X-Frame-Number"), std::string::npos) << "a foreign host saw a frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, HostileRequest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileClients, PipelinedRequestsAreAnsweredInOrder)
{
    TempDir dir;
    const Server server = StartServer({"--read-kri=" + Simulate(dir), "--loop"});
    Connection connection(server.port);
    ASSERT_TRUE(connection.Connected());
    const std::string one = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string two = "GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string three = "GET /api/palettes HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string bad = "GET /api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n";
    ASSERT_TRUE(connection.Send(one + two + three + bad + one));
    const std::string answers = connection.Read(10000, 5);
    // The request after a refused one is not answered: the connection ends with the refusal.
    EXPECT_EQ(Connection::Statuses(answers), (std::vector<int>{200, 404, 200, 421})) << answers.substr(0, 400);
    EXPECT_TRUE(connection.ClosedWithin(3000));
}

// Clients that send their request a byte at a time hold no slot: a client that comes after 64 of
// them is served at once, over the client limit the answer is 503 at once, and each trickler is
// dropped once its request head has taken 10 s.
TEST(HostileClients, TricklingClientsHoldNoSlots)
{
    TempDir dir;
    const Server server = StartServer({"--read-kri=" + Simulate(dir), "--loop", "--max-clients=2"});
    std::vector<std::unique_ptr<Connection>> tricklers;
    for (int i = 0; i < 64; ++i) {
        tricklers.push_back(std::make_unique<Connection>(server.port));
        ASSERT_TRUE(tricklers.back()->Connected());
        tricklers.back()->Send("G");
    }
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& trickler : tricklers)
        trickler->Send("E");

    Connection legitimate(server.port);
    const auto asked = Clock::now();
    ASSERT_TRUE(legitimate.Send("GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    const std::string answer = legitimate.Read(5000);
    EXPECT_LT(Milliseconds(Clock::now() - asked), 1000);
    EXPECT_EQ(Connection::Statuses(answer), std::vector<int>{200}) << answer.substr(0, 200);

    // Two streams fill both slots; the next client is refused at once, before it sends a byte. (The
    // legitimate client's slot is given back once its answer is sent, a moment after it arrived.)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Connection streamA(server.port);
    Connection streamB(server.port);
    streamA.Send("GET /stream.mjpg HTTP/1.1\r\nHost: localhost\r\n\r\n");
    streamB.Send("GET /stream.mjpg HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(Connection::Statuses(streamA.Read(10000)), std::vector<int>{200});
    EXPECT_EQ(Connection::Statuses(streamB.Read(10000)), std::vector<int>{200});
    Connection refused(server.port);
    const auto refusedAt = Clock::now();
    EXPECT_EQ(Connection::Statuses(refused.Read(5000)), std::vector<int>{503});
    EXPECT_LT(Milliseconds(Clock::now() - refusedAt), 1000);

    // Trickling on keeps no connection past the head's deadline.
    while (Clock::now() - started < std::chrono::seconds(9)) {
        for (auto& trickler : tricklers)
            trickler->Send("T");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    for (auto& trickler : tricklers)
        EXPECT_TRUE(trickler->ClosedWithin(3000));
}

// SIGTERM ends the server at once even while a client trickles and another streams, and a
// recording in progress is closed whole.
TEST(HostileClients, TerminateEndsAtOnceAndClosesTheRecording)
{
    TempDir dir;
    Server server = StartServer({"--record-dir=" + dir.Path("")}, kCamera);
    auto post = [&](const std::string& path) {
        Connection connection(server.port);
        connection.Send("POST " + path + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + server.token +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return connection.Read(10000);
    };
    const std::string started = post("/api/record/start");
    ASSERT_EQ(Connection::Statuses(started), std::vector<int>{200}) << started;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(started, match, std::regex("\"file\":\"([^\"]+)\"")));
    const std::string recording = dir.Path(match[1]);

    Connection trickler(server.port);
    trickler.Send("GET /api/sta");
    Connection stream(server.port);
    stream.Send("GET /stream.mjpg HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(Connection::Statuses(stream.Read(10000)), std::vector<int>{200});
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // some frames into the recording

    const auto signalled = Clock::now();
    server.process->Signal(SIGTERM);
    const ToolResult r = server.process->Wait(10000);
    EXPECT_LT(Milliseconds(Clock::now() - signalled), 2000);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // The recording plays back to its end without a torn record.
    _KrDev* handle = nullptr;
    ASSERT_EQ(KrLib_FileReadPassiveSetup(&handle, recording.c_str()), KR_STATUS_OK);
    const unsigned frames = KrLib_GetFileFrames(handle);
    EXPECT_GE(frames, 5u);
    ASSERT_EQ(KrLib_CaptureStart(handle), KR_STATUS_OK);
    const size_t frameBytes = static_cast<size_t>(KrLib_GetFrameWidth(handle)) * 2 *
                              (KrLib_GetFrameHeight(handle) + KrLib_GetFooterLines(handle));
    std::vector<unsigned char> frame(frameBytes);
    unsigned read = 0;
    while (KrLib_FileReadPassiveNext(handle, frame.data(), static_cast<unsigned>(frame.size())) == KR_STATUS_OK &&
           !KrLib_GetFileReadEOF(handle))
        ++read;
    EXPECT_EQ(read, frames);
    KrLib_Release(handle);
}

} // namespace
