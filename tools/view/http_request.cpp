// KORVANView's HTTP/1.1 request reader and answer: bounded, incremental and strict about form.
#include "http_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace korvan::view::http {
namespace {

// The longest chunk-size or trailer line taken, not counting its line end.
constexpr size_t kMaxChunkLine = 1024;
// Chunk lines and line ends of one body: beyond this many bytes besides its data a chunked body is
// refused, however little data it carries.
constexpr size_t kMaxChunkOverhead = 16 * 1024;

bool IsTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text)
{
    // The c != 0 test matters: strchr finds the string's terminating NUL when asked for 0, so a
    // NUL byte would otherwise pass as a token character.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(c) && c != 0; });
}

std::string_view Trim(std::string_view text)
{
    // Only spaces and tabs count as blanks, as in HTTP's optional whitespace.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Without the line end (LF, or CR LF).
std::string_view Line(std::string_view data, size_t start, size_t newline)
{
    size_t end = newline;
    // The end > start guard keeps an empty line from taking the previous line's last byte as its
    // CR.
    if (end > start && data[end - 1] == '\r')
        --end;
    return data.substr(start, end - start);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first because strncasecmp looks at only a.size() bytes, so "close" would
    // otherwise match "closed".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX decoding (and '+' as a blank in a query); false for a broken escape or a NUL byte.
bool PercentDecode(std::string_view in, bool plusIsBlank, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Two characters must follow: for "%41" i is 0 and 2 < 3, while a trailing "%4" is
            // refused.
            if (i + 2 >= in.size())
                return false;
            const int high = HexDigit(in[i + 1]);
            const int low = HexDigit(in[i + 2]);
            if (high < 0 || low < 0)
                return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            c = ' ';
        }
        // A NUL byte is refused whether it came literally or as %00.
        if (c == '\0')
            return false;
        out.push_back(c);
    }
    return true;
}

bool ParseQuery(std::string_view query, Params& params)
{
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty parts, as from "a=1&&b=2" or a trailing '&', are skipped.
        if (part.empty())
            continue;
        const size_t equals = part.find('=');
        std::string key;
        std::string value;
        // A part without '=' becomes a key with an empty value: "flag" gives flag = "".
        if (!PercentDecode(part.substr(0, equals), true, key) ||
            (equals != std::string_view::npos && !PercentDecode(part.substr(equals + 1), true, value)))
            return false;
        params.emplace(std::move(key), std::move(value));
    }
    return true;
}

// Every comma-separated element of every value of the header, trimmed; false when none is present.
template <typename Visit>
bool ForEachElement(const Headers& headers, const std::string& name, Visit visit)
{
    const auto [first, last] = headers.equal_range(name);
    for (auto it = first; it != last; ++it) {
        std::string_view value = it->second;
        while (true) {
            const size_t comma = value.find(',');
            // Empty elements are visited too: "a,,b" yields "a", "" and "b".
            visit(Trim(value.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            value.remove_prefix(comma + 1);
        }
    }
    // Presence alone decides the result, so a header with an empty value still returns true.
    return first != last;
}

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // Orders names without regard to ASCII case.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::get_header_value(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string Request::get_param_value(const std::string& name) const
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

void Response::set_header(const std::string& name, const std::string& value)
{
    // Erasing first leaves exactly one header of this name.
    headers.erase(name);
    headers.emplace(name, value);
}

std::string Response::get_header_value(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

void Response::set_content(std::string content, const std::string& type)
{
    body = std::move(content);
    contentType = type;
}

void Response::set_content(const char* data, size_t size, const std::string& type)
{
    body.assign(data, size);
    contentType = type;
}

void Response::set_chunked_content_provider(const std::string& type, ContentProvider contentProvider)
{
    contentType = type;
    provider = std::move(contentProvider);
}

RequestReader::RequestReader(Limits limits, HostCheck hostAllowed)
    : limits_(limits), hostAllowed_(std::move(hostAllowed))
{
}

void RequestReader::Reset()
{
    // Only the reader's positions are cleared, ready for a next request whose bytes must start at
    // offset 0 of the data given to Read; the Request filled earlier is not touched.
    stage_ = Stage::Head;
    scanned_ = 0;
    lineStart_ = 0;
    requestLineStart_ = 0;
    requestLineEnd_ = 0;
    headerLines_ = 0;
    bodyStart_ = 0;
    at_ = 0;
    left_ = 0;
}

ReadResult RequestReader::Refuse(int status, std::string error)
{
    ReadResult result;
    result.state = ReadState::Refused;
    result.status = status;
    result.error = std::move(error);
    return result;
}

// Each call gets every byte received so far for this request, from its first byte on: the saved
// offsets index into `data`, so the buffer may grow between calls but must not lose its front.
ReadResult RequestReader::Read(std::string_view data, Request& request)
{
    if (stage_ == Stage::Head) {
        ReadResult head = ReadHead(data, request);
        // Head results go back as they are, except when the head has just been parsed: then the
        // stage has moved on and the body is read in the same call.
        if (head.state != ReadState::Incomplete || stage_ == Stage::Head)
            return head;
    }
    if (stage_ == Stage::Body) {
        // The whole body must be buffered before it is taken; until then the default result asks
        // for more data.
        if (data.size() - at_ < left_)
            return {};
        request.body.assign(data.substr(at_, static_cast<size_t>(left_)));
        ReadResult done;
        done.state = ReadState::Complete;
        // consumed counts from the start of `data`, head included; bytes after it belong to the
        // next request.
        done.consumed = at_ + static_cast<size_t>(left_);
        return done;
    }
    return ReadChunks(data, request);
}

ReadResult RequestReader::ReadHead(std::string_view data, Request& request)
{
    // Scanning resumes where the last call stopped, so each byte is looked at once however the
    // data arrives.
    for (size_t i = scanned_; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        const size_t length = Line(data, lineStart_, i).size();
        if (requestLineEnd_ == 0) {
            // Blank lines are passed over only within the first four bytes: "\r\n\r\n" or up to
            // four bare LFs; one more is taken as an empty request line and refused later as
            // malformed.
            if (length == 0 && lineStart_ < 4) {
                // A line end or two before the request line (left over after a body) is passed over.
                lineStart_ = requestLineStart_ = i + 1;
                continue;
            }
            if (length > limits_.requestLine)
                return Refuse(414, "the request line is longer than 8 KiB");
            // Stored as the offset just past the LF, so it is never 0 once set and 0 can mean not
            // yet seen.
            requestLineEnd_ = i + 1;
        } else if (length == 0) {
            // The empty line ends the head; scanned_ moves past it, and ParseHead gets the head
            // including that line.
            scanned_ = i + 1;
            return ParseHead(data.substr(0, i + 1), request);
        } else if (++headerLines_ > limits_.headerLines) {
            return Refuse(431, "more than 100 header lines");
        } else if (i + 1 - requestLineEnd_ > limits_.headerBytes) {
            return Refuse(431, "the headers are longer than 16 KiB");
        }
        lineStart_ = i + 1;
    }
    scanned_ = data.size();
    // The line still open counts too, so that no limit waits for a line end that never comes.
    if (requestLineEnd_ == 0 && data.size() - requestLineStart_ > limits_.requestLine + 2)
        return Refuse(414, "the request line is longer than 8 KiB");
    if (requestLineEnd_ != 0 && data.size() - requestLineEnd_ > limits_.headerBytes + 2)
        return Refuse(431, "the headers are longer than 16 KiB");
    return {};
}

ReadResult RequestReader::ParseHead(std::string_view head, Request& request)
{
    // The request line: METHOD SP TARGET SP HTTP/1.x
    const std::string_view line = Line(head, requestLineStart_, requestLineEnd_ - 1);
    const size_t space1 = line.find(' ');
    const size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    // Exactly two spaces: "GET /" and "GET / x HTTP/1.1" are both refused.
    if (space2 == std::string_view::npos || line.find(' ', space2 + 1) != std::string_view::npos)
        return Refuse(400, "a malformed request line");
    const std::string_view method = line.substr(0, space1);
    const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    // Only targets starting with '/', made of visible ASCII; "*" and absolute URLs are refused.
    if (!IsToken(method) || target.empty() || target[0] != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return Refuse(400, "a malformed request line");
    // The version must read exactly "HTTP/" digit "." digit, eight characters in all.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
        version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        return Refuse(400, "a malformed request line");
    // A well-formed version other than 1.0 or 1.1, such as HTTP/2.0, gets 505 rather than 400.
    if (version[5] != '1' || (version[7] != '0' && version[7] != '1'))
        return Refuse(505, "HTTP/1.0 and HTTP/1.1 only");
    request.method.assign(method);
    request.target.assign(target);
    request.minorVersion = version[7] - '0';

    // The headers: NAME ":" OWS VALUE OWS, one a line.
    size_t start = requestLineEnd_;
    // The head ends with its empty line, so the loop leaves by the break there.
    while (start < head.size()) {
        const size_t newline = head.find('\n', start);
        const std::string_view field = Line(head, start, newline);
        start = newline + 1;
        if (field.empty())
            break;
        const size_t colon = field.find(':');
        // The name must be a token, so a blank before the colon, as in "Host :", is refused.
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon)))
            return Refuse(400, "a malformed header line");
        const std::string_view value = Trim(field.substr(colon + 1));
        // Tabs and bytes from 0x20 up pass, 0x80 and above included; other control characters and
        // DEL are refused.
        if (!std::all_of(value.begin(), value.end(),
                         [](char c) { return c == '\t' || static_cast<unsigned char>(c) >= 0x20; }) ||
            value.find('\x7F') != std::string_view::npos)
            return Refuse(400, "a control character in a header");
        request.headers.emplace(std::string(field.substr(0, colon)), std::string(value));
    }

    // Host, first: a name the server does not serve is refused before anything else.
    const size_t hosts = request.headers.count("Host");
    // HTTP/1.1 must send exactly one Host; HTTP/1.0 may send none but not two.
    if (hosts > 1 || (hosts == 0 && request.minorVersion == 1))
        return Refuse(400, "one Host header is needed");
    if (hosts == 1) {
        const std::string name = HostName(request.get_header_value("Host"));
        if (name.empty())
            return Refuse(400, "a malformed Host header");
        // Without a check function every well-formed name is served.
        if (hostAllowed_ && !hostAllowed_(name))
            return Refuse(421, "this server does not serve that host name");
    }

    // Persistent by default only for 1.1; "close" ends either version, and "keep-alive" can only
    // turn on a 1.0 connection.
    request.keepAlive = request.minorVersion == 1;
    ForEachElement(request.headers, "Connection", [&](std::string_view option) {
        if (EqualsNoCase(option, "close"))
            request.keepAlive = false;
        else if (EqualsNoCase(option, "keep-alive") && request.minorVersion == 0)
            request.keepAlive = true;
    });

    bool knownCodings = true;
    // A missing Content-Encoding passes; when present every element must be "identity", so
    // "identity, gzip" is refused.
    if (ForEachElement(request.headers, "Content-Encoding",
                       [&](std::string_view coding) { knownCodings = knownCodings && EqualsNoCase(coding, "identity"); }) &&
        !knownCodings)
        return Refuse(415, "bodies are taken without a content coding");

    size_t codings = 0;
    bool chunkedOnly = true;
    const bool transferCoded = ForEachElement(request.headers, "Transfer-Encoding", [&](std::string_view coding) {
        ++codings;
        chunkedOnly = chunkedOnly && EqualsNoCase(coding, "chunked");
    });
    const size_t lengths = request.headers.count("Content-Length");
    if (transferCoded) {
        // A request carrying both framings is refused rather than read by one of them.
        if (request.minorVersion == 0 || lengths != 0)
            return Refuse(400, "Transfer-Encoding with HTTP/1.0 or with Content-Length");
        // Exactly one element, chunked: "gzip, chunked" and "chunked, chunked" both get 501.
        if (!chunkedOnly || codings != 1)
            return Refuse(501, "the chunked transfer coding only");
    }
    uint64_t length = 0;
    if (lengths != 0) {
        const std::string first = request.get_header_value("Content-Length");
        const auto [from, to] = request.headers.equal_range("Content-Length");
        // Repeated Content-Length headers must match as text: "5" and "5" pass, "5" and "05" do
        // not.
        for (auto it = from; it != to; ++it)
            if (it->second != first)
                return Refuse(400, "Content-Length headers that disagree");
        // At most 18 digits keeps stoull within 64 bits, since every 18-digit number is below
        // 10^18 and so below 2^64.
        if (first.empty() || first.size() > 18 || first.find_first_not_of("0123456789") != std::string::npos)
            return Refuse(400, "a malformed Content-Length");
        length = std::stoull(first);
        if (length > limits_.body)
            return Refuse(413, "the body is larger than 64 KiB");
    }

    const std::string_view targetView = request.target;
    const size_t question = targetView.find('?');
    // The path is decoded with '+' kept as it is; only the query reads '+' as a blank.
    if (!PercentDecode(targetView.substr(0, question), false, request.path) ||
        (question != std::string_view::npos && !ParseQuery(targetView.substr(question + 1), request.params)))
        return Refuse(400, "a malformed request target");

    // The body starts right after the empty line, at the same offset in `data` as in `head`.
    at_ = bodyStart_ = head.size();
    if (transferCoded) {
        stage_ = Stage::ChunkSize;
        return {};
    }
    stage_ = Stage::Body;
    // Without Content-Length left_ stays 0, and Read then completes the request at once with an
    // empty body.
    left_ = length;
    return {};
}

ReadResult RequestReader::ReadChunks(std::string_view data, Request& request)
{
    while (at_ < data.size()) {
        switch (stage_) {
        case Stage::ChunkSize:
        case Stage::Trailers: {
            const size_t newline = data.find('\n', at_);
            if (newline == std::string_view::npos) {
                // An unfinished line already over the limit is refused without waiting for its
                // end.
                if (data.size() - at_ > kMaxChunkLine)
                    return Refuse(400, "a chunk line longer than 1 KiB");
                return {};
            }
            if (newline - at_ > kMaxChunkLine)
                return Refuse(400, "a chunk line longer than 1 KiB");
            const std::string_view line = Line(data, at_, newline);
            at_ = newline + 1;
            // Bytes consumed since the body began, less the data kept, give the overhead spent on
            // chunk lines and line ends.
            if (at_ - bodyStart_ - request.body.size() > kMaxChunkOverhead)
                return Refuse(413, "the chunked body is larger than allowed");
            if (stage_ == Stage::Trailers) {
                if (!line.empty())
                    continue; // trailer fields are read past, not used
                ReadResult done;
                done.state = ReadState::Complete;
                done.consumed = at_;
                return done;
            }
            // Chunk extensions after ';' are dropped.
            const std::string_view size = line.substr(0, line.find(';'));
            // At most eight hex digits, so the size fits in 32 bits before it is compared with the
            // limit.
            if (size.empty() || size.size() > 8 ||
                !std::all_of(size.begin(), size.end(), [](char c) { return HexDigit(c) >= 0; }))
                return Refuse(400, "a malformed chunk size");
            left_ = std::stoull(std::string(size), nullptr, 16);
            // Compared with the room left: with 65536 allowed and 60000 taken, a chunk of 0x2000
            // (8192) is refused. The subtraction cannot wrap, because each chunk is checked
            // against what remains.
            if (left_ > limits_.body - request.body.size())
                return Refuse(413, "the body is larger than 64 KiB");
            // A size of 0 marks the last chunk; trailer lines follow until an empty one.
            stage_ = left_ == 0 ? Stage::Trailers : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            // Takes what has arrived; a chunk split over several reads resumes here with a smaller
            // left_.
            const size_t take = std::min<size_t>(data.size() - at_, static_cast<size_t>(left_));
            request.body.append(data.substr(at_, take));
            at_ += take;
            left_ -= take;
            if (left_ == 0)
                stage_ = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd:
            if (data[at_] == '\r') {
                // A CR as the last byte waits: at_ is not moved, so the next call sees the CR
                // again.
                if (at_ + 1 >= data.size())
                    return {};
                ++at_;
            }
            if (data[at_] != '\n')
                return Refuse(400, "a chunk without its line end");
            ++at_;
            stage_ = Stage::ChunkSize;
            break;
        default:
            // Head and Body never get here, since Read deals with both before calling this.
            return Refuse(500, "the request reader lost its place");
        }
    }
    return {};
}

std::string HostName(std::string_view value)
{
    value = Trim(value);
    std::string_view host;
    std::string_view port;
    // A bracketed IPv6 literal, with an optional port after the closing bracket.
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string_view::npos)
            return "";
        host = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return "";
            port = rest.substr(1);
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return "";
    } else {
        // The first colon splits name from port, so an unbracketed IPv6 address such as "::1"
        // gives an empty name and is refused.
        const size_t colon = value.find(':');
        host = value.substr(0, colon);
        if (colon != std::string_view::npos)
            port = value.substr(colon + 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
            }))
            return "";
    }
    // An empty port, as after "name:", passes; otherwise one to five digits.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return "";
    // Lower-cased so the host check sees one spelling whatever case was sent.
    std::string name(host);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

const char* StatusText(int status)
{
    // Codes not listed come back as "Unknown".
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

} // namespace korvan::view::http
