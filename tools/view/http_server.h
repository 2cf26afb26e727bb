// KORVANView's HTTP/1.1 server: one event thread reads every request head with a deadline and in
// bounds, a fixed pool of threads answers complete requests, and Stop() ends it all at once.
#ifndef KORVAN_TOOLS_VIEW_HTTP_SERVER_H
#define KORVAN_TOOLS_VIEW_HTTP_SERVER_H

#include "http_request.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvan::view::http {

// Connections are in one of two places. While a request comes in, a connection waits on the event
// thread, which costs a descriptor and its bytes but no thread: a client that trickles holds no
// slot, and is dropped when its head has not come whole within `headTimeoutMs`. A complete request
// goes to one of `maxClients` answering threads, which serves it and any pipelined after it in
// order, then hands the connection back to wait for its next request. A connection that arrives
// while every answering thread is busy is answered 503 at once, without reading its request.
class HttpServer {
public:
    using Handler = std::function<void(const Request&, Response&)>;

    struct Settings {
        size_t maxClients = 16;
        Limits limits;
        RequestReader::HostCheck hostAllowed;
        unsigned headTimeoutMs = 10000;  // a request head must come whole within this
        unsigned writeTimeoutMs = 10000; // a client that takes no byte for this long is dropped
        size_t maxWaiting = 256;         // beyond it the connection waiting longest is dropped
    };

    HttpServer(Settings settings, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; the port bound (useful with port 0), or -1.
    int Bind(const std::string& host, unsigned port);
    // Serves until Stop(); run on a thread of its own. Returns when every thread it started ended.
    void Serve();
    // Ends Serve() soon (within a tenth of a second of any send in progress); from any thread.
    void Stop();

private:
    struct Connection;
    using ConnectionPtr = std::unique_ptr<Connection>;
    enum class After { Close, Wait, Drain };

    void EventLoop();
    void Accept();
    bool Receive(Connection& connection, ReadResult& result);
    void Dispatch(ConnectionPtr connection);
    void Refuse(ConnectionPtr connection, int status, const std::string& error);
    void Watch(ConnectionPtr connection);
    void TakeReturned();
    void DropExpired();
    void Wake();

    void Work();
    After ServeRequests(Connection& connection);
    bool SendResponse(Connection& connection, const Response& response, bool keepAlive);
    bool Send(int fd, const std::string_view* parts, size_t count);

    Settings settings_;
    Handler handler_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> busy_{0}; // connections handed to the answering threads

    // Event thread only.
    std::map<int, ConnectionPtr> waiting_; // by descriptor

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<ConnectionPtr> jobs_;     // complete requests for the answering threads
    std::deque<ConnectionPtr> returned_; // connections handed back to wait for their next request
    std::vector<std::thread> workers_;
};

// The answer of a refused request: a JSON error body, closing the connection.
std::string ErrorAnswer(int status, const std::string& error);

} // namespace korvan::view::http

#endif // KORVAN_TOOLS_VIEW_HTTP_SERVER_H
