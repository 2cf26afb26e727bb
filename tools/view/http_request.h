// KORVANView's HTTP/1.1 requests and answers: the bounded, incremental request reader that every
// connection goes through (and the fuzz target too), and the answer a handler fills in.
#ifndef KORVAN_TOOLS_VIEW_HTTP_REQUEST_H
#define KORVAN_TOOLS_VIEW_HTTP_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace korvan::view::http {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string>;

struct Request {
    std::string method;
    std::string target; // as sent
    std::string path;   // the target's path, percent-decoded
    int minorVersion = 1;
    Headers headers;
    Params params;      // the query, percent-decoded
    std::string body;   // after any transfer coding
    bool keepAlive = true;

    bool has_header(const std::string& name) const { return headers.count(name) != 0; }
    std::string get_header_value(const std::string& name) const;
    bool has_param(const std::string& name) const { return params.count(name) != 0; }
    std::string get_param_value(const std::string& name) const;
};

// What a handler that streams is given to send with: `write` is false once the client is gone or
// the server stops; `is_writable` says the same without sending.
struct DataSink {
    std::function<bool(const char* data, size_t size)> write;
    std::function<bool()> is_writable;
};
// Called again and again until it returns false; `offset` counts the bytes sent so far.
using ContentProvider = std::function<bool(size_t offset, DataSink& sink)>;

struct Response {
    int status = 200;
    Headers headers;
    std::string contentType;
    std::string body;
    ContentProvider provider; // set: the body is streamed in chunks and the connection then ends

    void set_header(const std::string& name, const std::string& value);
    std::string get_header_value(const std::string& name) const;
    void set_content(std::string content, const std::string& type);
    void set_content(const char* data, size_t size, const std::string& type);
    void set_chunked_content_provider(const std::string& type, ContentProvider contentProvider);
};

// The bounds of one request. Beyond them a request is refused as soon as the bytes show it: 414
// (request line), 431 (header bytes or lines), 413 (body, after any transfer coding).
struct Limits {
    size_t requestLine = 8 * 1024;
    size_t headerBytes = 16 * 1024;
    size_t headerLines = 100;
    size_t body = 64 * 1024;
};

enum class ReadState { Incomplete, Complete, Refused };

struct ReadResult {
    ReadState state = ReadState::Incomplete;
    int status = 0;     // Refused: the status to answer
    std::string error;  // Refused: why, for the answer's body
    size_t consumed = 0; // Complete: bytes of `data` that made the request (what follows is the next one)
};

// Reads one request from the bytes a connection has received. Call Read with all bytes received
// since the request began (each call the same bytes and more): it picks up where it stopped, so a
// client that sends a byte at a time costs no more than one that sends all at once. Checks, in
// order: the request line and headers against the limits, the form of both, Host (present for
// HTTP/1.1, exactly once, and allowed by `hostAllowed`, else 421 before any body is read), the
// transfer and content codings (chunked and identity only), then the body's length.
class RequestReader {
public:
    using HostCheck = std::function<bool(std::string_view host)>;

    explicit RequestReader(Limits limits = {}, HostCheck hostAllowed = {});

    ReadResult Read(std::string_view data, Request& request);
    // Ready for the next request on the connection.
    void Reset();
    // True once the request's head is in (its answer may be 100 Continue).
    bool HeadRead() const { return stage_ != Stage::Head; }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers };

    ReadResult ReadHead(std::string_view data, Request& request);
    ReadResult ParseHead(std::string_view head, Request& request);
    ReadResult ReadChunks(std::string_view data, Request& request);
    ReadResult Refuse(int status, std::string error);

    Limits limits_;
    HostCheck hostAllowed_;
    Stage stage_ = Stage::Head;
    size_t scanned_ = 0;        // head bytes searched for its end so far
    size_t lineStart_ = 0;      // where the line being scanned starts
    size_t requestLineStart_ = 0;
    size_t requestLineEnd_ = 0; // 0: the request line has not ended yet
    size_t headerLines_ = 0;
    size_t bodyStart_ = 0;
    size_t at_ = 0;             // body: the next byte to read
    uint64_t left_ = 0;         // Body: bytes still to come; ChunkData: bytes of the chunk still to come
};

// The host part of a Host header value, lower case, without port or IPv6 brackets; empty when the
// value is malformed.
std::string HostName(std::string_view hostHeader);

// The reason phrase of a status code.
const char* StatusText(int status);

} // namespace korvan::view::http

#endif // KORVAN_TOOLS_VIEW_HTTP_REQUEST_H
