// KORVANView's HTTP/1.1 server: the event thread that reads requests, the threads that answer them.
#include "http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace korvan::view::http {
namespace {

using Clock = std::chrono::steady_clock;

// Send waits for a stalled socket in polls of this length, and only polls that time out add to the
// stalled time. With writeTimeoutMs of 10000, a client that takes nothing is dropped after 100
// empty polls.
constexpr int kPollSliceMs = 100;      // a blocked send looks at the stop flag this often
// Refuse and TakeReturned give a draining connection this deadline, and DropExpired closes it once
// the deadline passes.
constexpr unsigned kDrainMs = 1000;    // a refused client's request is read and dropped this long
// Receive stops draining once more than this many bytes were dropped. A client that keeps sending
// is therefore closed before its drain deadline.
constexpr size_t kDrainBytes = 256 * 1024;
// One recv per readiness event reads at most this much. epoll is level-triggered here, so bytes
// left in the socket raise another event.
constexpr size_t kReceiveBytes = 16 * 1024;
constexpr int kListenBacklog = 128;

// Puts a backslash before quotes and backslashes and drops control bytes below 0x20 instead of
// escaping them. Bytes of 0x80 and above pass as they are, so `a"b` plus a newline becomes `a\"b`.
std::string JsonEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        if (static_cast<unsigned char>(c) >= 0x20)
            out.push_back(c);
    }
    return out;
}

// Resets to -1 after closing, so a second call on the same descriptor does nothing. The destructor
// relies on this after Serve has already closed the listener.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

// Owned through a unique_ptr by one place at a time: waiting_, jobs_, a worker, or returned_.
// Destroying it from any of them closes the socket.
struct HttpServer::Connection {
    int fd = -1;
    std::string buffer;
    Request request;
    RequestReader reader;
    size_t consumed = 0;       // bytes of `buffer` that make the complete request
    // The head timeout or the drain deadline, whichever the connection is in. DropExpired compares
    // it against the clock.
    Clock::time_point deadline;
    bool draining = false;     // answered and closing: what still comes is read and dropped
    // Bytes thrown away while draining, checked against kDrainBytes.
    size_t drained = 0;
    // Keeps 100 Continue to one per request. ServeRequests clears it before the next request.
    bool continueSent = false;

    // Each connection has its own reader with its own resume state, bounded by the server's limits
    // and host check.
    Connection(int socket, const Settings& settings) : fd(socket), reader(settings.limits, settings.hostAllowed) {}
    ~Connection() { CloseFd(fd); }
};

// Builds the whole answer as one string so Refuse can send it with a single non-blocking send. For
// 413 with the error "body too large", the body is {"error":"body too large"}, so Content-Length
// is 26.
std::string ErrorAnswer(int status, const std::string& error)
{
    const std::string body = "{\"error\":\"" + JsonEscaped(error) + "\"}";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n";
    if (status == 503)
        answer += "Retry-After: 1\r\n";
    return answer + "\r\n" + body;
}

HttpServer::HttpServer(Settings settings, Handler handler) : settings_(std::move(settings)), handler_(std::move(handler))
{
}

// Stop runs first so that a running Serve is woken and the workers are told to end before the
// descriptors close.
HttpServer::~HttpServer()
{
    Stop();
    CloseFd(listenFd_);
    CloseFd(epollFd_);
    CloseFd(wakeFd_);
}

// Tries each address getaddrinfo returns until one socket both binds and listens. The port is read
// back with getsockname, so port 0 yields the port the kernel chose.
int HttpServer::Bind(const std::string& host, unsigned port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    for (const addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        listenFd_ = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (listenFd_ < 0)
            continue;
        const int yes = 1;
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // On failure the socket is closed and reset to -1, which lets the loop go on to the next
        // address.
        if (bind(listenFd_, a->ai_addr, a->ai_addrlen) != 0 || listen(listenFd_, kListenBacklog) != 0)
            CloseFd(listenFd_);
    }
    freeaddrinfo(found);
    if (listenFd_ < 0)
        return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return -1;
    // Created only after the listener works. On a failure here the destructor closes whatever was
    // opened.
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || wakeFd_ < 0)
        return -1;
    // Both are registered by descriptor. EventLoop compares data.fd with them to tell them apart
    // from connections.
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.fd = listenFd_;
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = wakeFd_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listenEvent) != 0 ||
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent) != 0)
        return -1;
    // The port is in network byte order, and which structure holds it depends on the family
    // getsockname reported.
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// stopping_ is set under mutex_ so that a worker between checking its wait predicate and blocking
// cannot miss the notify. Wake then breaks epoll_wait.
void HttpServer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    work_.notify_all();
    Wake();
}

// Adds one to the eventfd counter, which makes wakeFd_ readable. Only that readability matters, so
// the write's result is ignored.
void HttpServer::Wake()
{
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
    }
}

// Runs the event loop on the calling thread with maxClients workers beside it. Afterwards it
// destroys the waiting connections, closes the listener, and joins the workers. Queued jobs and
// returned connections are destroyed only after the joins, once no worker can add to them.
void HttpServer::Serve()
{
    if (listenFd_ < 0 || epollFd_ < 0)
        return;
    for (size_t i = 0; i < settings_.maxClients; ++i)
        workers_.emplace_back([this] { Work(); });
    EventLoop();
    waiting_.clear();
    CloseFd(listenFd_);
    work_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    jobs_.clear();
    returned_.clear();
}

// ---- the event thread -----------------------------------------------------------------------

void HttpServer::EventLoop()
{
    constexpr int kEvents = 64;
    epoll_event events[kEvents];
    while (!stopping_.load()) {
        // The wait is at most one second, cut to the nearest deadline plus 1 ms. A deadline 250.4
        // ms away truncates to 250 and waits 251; a past deadline clamps to 0.
        int timeoutMs = 1000;
        const Clock::time_point now = Clock::now();
        for (const auto& [fd, connection] : waiting_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(connection->deadline - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, timeoutMs));
        }
        const int count = epoll_wait(epollFd_, events, kEvents, timeoutMs);
        // Checking stopping_ for each event cuts a batch short as soon as Stop is called.
        for (int i = 0; i < count && !stopping_.load(); ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd_) {
                Accept();
            } else if (fd == wakeFd_) {
                // Reading resets the counter to zero, so level-triggered epoll stops reporting the
                // descriptor.
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t got = read(wakeFd_, &value, sizeof(value));
                TakeReturned();
            } else if (const auto it = waiting_.find(fd); it != waiting_.end()) {
                ReadResult result;
                if (!Receive(*it->second, result))
                    continue;
                // The connection leaves waiting_ and epoll before it is handed on. When the result
                // is still Incomplete (closed, failed, or drained enough), it falls out of scope
                // here and its socket closes.
                ConnectionPtr connection = std::move(it->second);
                waiting_.erase(it);
                epoll_ctl(epollFd_, EPOLL_CTL_DEL, connection->fd, nullptr);
                if (result.state == ReadState::Complete) {
                    connection->consumed = result.consumed;
                    Dispatch(std::move(connection));
                } else if (result.state == ReadState::Refused) {
                    Refuse(std::move(connection), result.status, result.error);
                }
            }
        }
        // Runs after every wait, including one that timed out with no events.
        DropExpired();
    }
}

// Accepts until accept4 fails, which on the non-blocking listener happens once the queue is empty.
// One readiness event thus takes every pending connection.
void HttpServer::Accept()
{
    while (true) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int yes = 1;
        // Headers and body go out in separate sends; without this the body would wait for the
        // client's delayed acknowledgement of the headers, longer than a frame lasts.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        auto connection = std::make_unique<Connection>(fd, settings_);
        // busy_ counts connections queued for or held by workers. At the limit the newcomer gets
        // 503 without its request being read, then drains.
        if (busy_.load() >= settings_.maxClients) {
            Refuse(std::move(connection), 503, "too many clients");
            continue;
        }
        // Set once at accept and not extended as bytes arrive, so a trickling head is dropped
        // after headTimeoutMs.
        connection->deadline = Clock::now() + std::chrono::milliseconds(settings_.headTimeoutMs);
        Watch(std::move(connection));
    }
}

// Puts a connection among those waiting, making room by dropping the one whose time runs out first.
void HttpServer::Watch(ConnectionPtr connection)
{
    // Evicts the entry with the earliest deadline. Destroying it closes the socket, and a closed
    // descriptor leaves the epoll set.
    if (waiting_.size() >= settings_.maxWaiting) {
        const auto oldest = std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
            return a.second->deadline < b.second->deadline;
        });
        waiting_.erase(oldest);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = connection->fd;
    // If the descriptor cannot be registered, the connection is destroyed on return and its socket
    // closes.
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, connection->fd, &event) != 0)
        return;
    // The descriptor is read before the move, because the map key is needed after `connection` is
    // emptied.
    const int fd = connection->fd;
    waiting_[fd] = std::move(connection);
}

// Reads what came. False while the connection goes on waiting; true when it leaves the event
// thread: with its request complete or refused in `result`, or to be closed (Incomplete).
bool HttpServer::Receive(Connection& connection, ReadResult& result)
{
    char bytes[kReceiveBytes];
    const ssize_t got = recv(connection.fd, bytes, sizeof(bytes), 0);
    // Nothing to read yet or interrupted: the connection keeps waiting.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    // Zero means the peer closed; other errors end it too. Either way `result` stays Incomplete,
    // so EventLoop closes the connection.
    if (got <= 0)
        return true;
    // Drained bytes are counted, not kept. Full 16 KiB reads reach exactly 256 KiB on the 16th,
    // which is not yet more, so the 17th read ends the drain.
    if (connection.draining) {
        connection.drained += static_cast<size_t>(got);
        return connection.drained > kDrainBytes;
    }
    connection.buffer.append(bytes, static_cast<size_t>(got));
    // The reader is given the whole buffer each time, as its contract asks, and resumes from its
    // saved offsets.
    result = connection.reader.Read(connection.buffer, connection.request);
    if (result.state != ReadState::Incomplete)
        return true;
    // Sent non-blocking with its result ignored, so the event thread never waits on a client.
    if (connection.reader.HeadRead() && !connection.continueSent &&
        connection.request.get_header_value("Expect") == "100-continue") {
        connection.continueSent = true;
        constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t sent =
            send(connection.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return false;
}

// Checked again here because a connection accepted while a slot was free may complete when none
// is. Only the event thread increments busy_, so the check and the add cannot race with another
// increment.
void HttpServer::Dispatch(ConnectionPtr connection)
{
    if (busy_.load() >= settings_.maxClients) {
        Refuse(std::move(connection), 503, "too many clients");
        return;
    }
    busy_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(connection));
    }
    work_.notify_one();
}

// Answers at once, without waiting for the client, then reads what it still sends for a moment, so
// that closing with its request unread does not reset the connection before it reads the answer.
void HttpServer::Refuse(ConnectionPtr connection, int status, const std::string& error)
{
    const std::string answer = ErrorAnswer(status, error);
    [[maybe_unused]] const ssize_t sent = send(connection->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(connection->fd, SHUT_WR);
    connection->draining = true;
    connection->deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    Watch(std::move(connection));
}

// The queue is swapped out under the lock, so Watch runs without holding mutex_. Each connection
// gets a fresh deadline: the drain one when draining, otherwise a new head timeout for its next
// request.
void HttpServer::TakeReturned()
{
    std::deque<ConnectionPtr> returned;
    {
        std::lock_guard lock(mutex_);
        returned.swap(returned_);
    }
    for (ConnectionPtr& connection : returned) {
        if (connection->draining)
            connection->deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        else
            connection->deadline = Clock::now() + std::chrono::milliseconds(settings_.headTimeoutMs);
        Watch(std::move(connection));
    }
}

// Erasing destroys each connection whose deadline has passed, closing its socket.
void HttpServer::DropExpired()
{
    const Clock::time_point now = Clock::now();
    std::erase_if(waiting_, [now](const auto& entry) { return entry.second->deadline <= now; });
}

// ---- the answering threads ------------------------------------------------------------------

void HttpServer::Work()
{
    while (true) {
        ConnectionPtr connection;
        {
            std::unique_lock lock(mutex_);
            // On stop a worker returns even with jobs left, and Serve destroys those jobs.
            work_.wait(lock, [this] { return stopping_.load() || !jobs_.empty(); });
            if (stopping_.load())
                return;
            connection = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const After after = ServeRequests(*connection);
        // The slot is freed before the hand-back, so a connection waiting for its next request
        // does not count against maxClients.
        busy_.fetch_sub(1); // between requests a connection holds no slot
        // After Close, or while stopping, the connection is destroyed at reset. Wait and Drain
        // send it back to the event thread, and Wake makes it take the connection.
        if (after != After::Close && !stopping_.load()) {
            connection->draining = after == After::Drain;
            {
                std::lock_guard lock(mutex_);
                returned_.push_back(std::move(connection));
            }
            Wake();
        }
        connection.reset();
    }
}

// Answers the complete request and those pipelined behind it, in order.
HttpServer::After HttpServer::ServeRequests(Connection& c)
{
    // Answers one request per round, then looks for the next in the leftover bytes. For two
    // pipelined requests of 80 and 90 bytes, 80 is erased and Read returns Complete with 90; after
    // that the empty buffer gives Wait.
    while (true) {
        Response response;
        handler_(c.request, response);
        // A streamed answer always ends the connection. The header name is looked up
        // case-insensitively, but the value must be exactly "close".
        const bool keepAlive = c.request.keepAlive && !response.provider &&
                               response.get_header_value("Connection") != "close" && !stopping_.load();
        if (!SendResponse(c, response, keepAlive) || !keepAlive)
            return After::Close;
        // Erases with the old `consumed` before it is zeroed.
        c.buffer.erase(0, c.consumed);
        c.request = Request{};
        // Required before Read, because the reader resumes from offsets into the bytes that were
        // just erased.
        c.reader.Reset();
        c.consumed = 0;
        c.continueSent = false;
        const ReadResult next = c.reader.Read(c.buffer, c.request);
        if (next.state == ReadState::Incomplete)
            return After::Wait;
        // A refused pipelined request is answered here with a blocking, time-limited Send, since
        // this is a worker thread. The connection then drains on the event thread.
        if (next.state == ReadState::Refused) {
            const std::string answer = ErrorAnswer(next.status, next.error);
            const std::string_view part = answer;
            Send(c.fd, &part, 1);
            shutdown(c.fd, SHUT_WR);
            return After::Drain;
        }
        c.consumed = next.consumed;
    }
}

// Returns whether the answer went out. A streamed answer always returns false, so ServeRequests
// closes after it.
bool HttpServer::SendResponse(Connection& c, const Response& response, bool keepAlive)
{
    const bool head = c.request.method == "HEAD";
    // Only HTTP/1.1 gets chunking. An HTTP/1.0 client receives the raw stream, and its end is
    // marked by the close.
    const bool chunked = response.provider && c.request.minorVersion == 1;
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
    // Only a header named exactly "Connection" is skipped; the server writes its own from
    // `keepAlive`.
    for (const auto& [name, value] : response.headers)
        if (name != "Connection")
            text += name + ": " + value + "\r\n";
    if (!response.contentType.empty())
        text += "Content-Type: " + response.contentType + "\r\n";
    // No Content-Length goes out for a streamed answer or a 204.
    if (chunked)
        text += "Transfer-Encoding: chunked\r\n";
    else if (!response.provider && response.status != 204)
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    // HTTP/1.0 needs keep-alive stated, while HTTP/1.1 is persistent unless told otherwise.
    if (!keepAlive)
        text += "Connection: close\r\n";
    else if (c.request.minorVersion == 0)
        text += "Connection: keep-alive\r\n";
    text += "\r\n";
    // HEAD sends only the head, with the Content-Length of the body it would have had.
    if (head || !response.provider) {
        const std::string_view parts[2] = {text, head ? std::string_view() : std::string_view(response.body)};
        return Send(c.fd, parts, 2);
    }
    const std::string_view first = text;
    // `sending` turns false on the first failed send. The sink's lambdas capture these locals, so
    // they are valid only during this call.
    bool sending = Send(c.fd, &first, 1);
    size_t offset = 0;
    DataSink sink;
    sink.is_writable = [&] { return sending && !stopping_.load(); };
    sink.write = [&](const char* data, size_t size) {
        if (!sink.is_writable())
            return false;
        // A zero-size write succeeds without sending, since an empty chunk would end the chunked
        // body.
        if (size == 0)
            return true;
        char line[24];
        // The chunk size goes in hex, so 1000 bytes gives "3e8\r\n". 24 bytes hold any 64-bit size
        // with CRLF and the terminator.
        const int length = std::snprintf(line, sizeof(line), "%zx\r\n", size);
        const std::string_view parts[3] = {std::string_view(line, static_cast<size_t>(length)),
                                           std::string_view(data, size), chunked ? "\r\n" : ""};
        sending = chunked ? Send(c.fd, parts, 3) : Send(c.fd, parts + 1, 1);
        offset += size;
        return sending;
    };
    while (sink.is_writable() && response.provider(offset, sink)) {
    }
    // The final empty chunk goes only if every send succeeded.
    if (sending && chunked && !stopping_.load()) {
        const std::string_view last = "0\r\n\r\n";
        Send(c.fd, &last, 1);
    }
    return false;
}

// Sends every part, waiting in short slices so that Stop() is never kept waiting by a client.
bool HttpServer::Send(int fd, const std::string_view* parts, size_t count)
{
    constexpr size_t kMaxParts = 4;
    iovec vectors[kMaxParts];
    size_t used = 0;
    for (size_t i = 0; i < count && used < kMaxParts; ++i)
        if (!parts[i].empty())
            vectors[used++] = {const_cast<char*>(parts[i].data()), parts[i].size()};
    iovec* next = vectors;
    int stalledMs = 0;
    while (used > 0) {
        if (stopping_.load())
            return false;
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = used;
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EINTR)
                return false;
            pollfd wait{fd, POLLOUT, 0};
            // Only a poll that times out adds to the stall; a ready or failed poll loops back to
            // sendmsg, and stopping_ is checked each round.
            if (poll(&wait, 1, kPollSliceMs) == 0 && (stalledMs += kPollSliceMs) >= static_cast<int>(settings_.writeTimeoutMs))
                return false;
            continue;
        }
        stalledMs = 0;
        size_t done = static_cast<size_t>(sent);
        while (used > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --used;
        }
        if (used > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

} // namespace korvan::view::http
