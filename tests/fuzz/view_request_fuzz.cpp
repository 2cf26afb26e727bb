// Fuzz target: KORVANView's requests as the server reads them. The input is the bytes a client sends;
// they go through the request reader whole and again in pieces (the split points taken from the
// input's first bytes), which must agree, and every request read is answered as far as parsing
// goes: the JSON body of each control endpoint through the parsers the endpoints use. Any crash,
// sanitizer report or disagreement is a fault.
#include "view/http_request.h"
#include "view/view_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvan::view::http::ReadResult;
using korvan::view::http::ReadState;
using korvan::view::http::Request;
using korvan::view::http::RequestReader;

bool HostAllowed(std::string_view host)
{
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// Parses the body as the endpoint named by the path would.
void ParseAsEndpoint(const Request& request)
{
    nlohmann::json body;
    if (!korvan::view::ParseBody(request.body, body))
        return;
    std::string error;
    if (request.path == "/api/settings") {
        korvan::view::ViewSettings settings;
        if (korvan::view::UpdateSettings(body, settings, error))
            korvan::view::SettingsToJson(settings).dump();
    } else if (request.path == "/api/regions") {
        std::vector<KrRegion> regions;
        if (korvan::view::ParseRegions(body, regions, error))
            for (const KrRegion& region : regions)
                korvan::view::RegionToJson(region).dump();
    } else if (request.path == "/api/playback") {
        korvan::view::PlaybackRequest playback;
        korvan::view::ParsePlayback(body, playback, error);
    }
}

// Every request of the connection's bytes, fed `step` bytes at a time (0: all at once), as the
// server reads them: a request is taken from the front, and what follows it is read before more
// bytes are waited for.
std::vector<std::string> ReadAll(std::string_view bytes, size_t step)
{
    std::vector<std::string> outcomes;
    RequestReader reader({}, HostAllowed);
    Request request;
    std::string buffer;
    size_t fed = 0;
    bool needBytes = true;
    while (true) {
        if (needBytes) {
            if (fed == bytes.size())
                break;
            const size_t more = step == 0 ? bytes.size() - fed : std::min(step, bytes.size() - fed);
            buffer.append(bytes.substr(fed, more));
            fed += more;
        }
        const ReadResult result = reader.Read(buffer, request);
        if (result.state == ReadState::Incomplete) {
            needBytes = true;
            continue;
        }
        if (result.state == ReadState::Refused) {
            outcomes.push_back("refused " + std::to_string(result.status));
            break;
        }
        if (result.consumed == 0 || result.consumed > buffer.size())
            std::abort(); // a complete request is made of bytes that came
        outcomes.push_back(request.method + " " + request.path + " " + std::to_string(request.params.size()) + " " +
                           std::to_string(request.headers.size()) + " " + std::to_string(request.keepAlive) + " " +
                           request.body);
        if (step == 0)
            ParseAsEndpoint(request);
        buffer.erase(0, result.consumed);
        request = Request{};
        reader.Reset();
        needBytes = buffer.empty();
    }
    return outcomes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> whole = ReadAll(bytes, 0);
    if (ReadAll(bytes, step) != whole)
        std::abort(); // bytes that arrive in pieces must read as the same requests
    return 0;
}
