// The access token: made at start or read from a file, and checked in constant time.
#include "access_token.h"

#include <fstream>
#include <sys/random.h>

namespace korvan::view {
namespace {

// Sixteen random bytes give a token of 32 hex characters.
constexpr size_t kTokenBytes = 16;
// The shortest token a file may hold, counted after trimming.
constexpr size_t kMinTokenLength = 16;

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // A line made only of blanks trims to an empty string.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::string RandomToken()
{
    unsigned char bytes[kTokenBytes];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may fill fewer bytes than asked, so the loop asks again for the rest. An error
        // or a zero return gives an empty token, which TokensEqual never matches as the expected
        // token.
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n <= 0)
            return "";
        filled += static_cast<size_t>(n);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += kDigits[b >> 4];
        token += kDigits[b & 15];
    }
    return token;
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error)
{
    // Only the file's first line is read; anything after it is ignored.
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        error = "Cannot read the token file: " + path;
        return false;
    }
    line = Trim(line);
    if (line.size() < kMinTokenLength) {
        error = "The token in " + path + " is shorter than 16 characters.";
        return false;
    }
    token = line;
    return true;
}

bool TokensEqual(const std::string& given, const std::string& expected)
{
    // Every byte of the expected token is visited whatever the given one holds.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    // A length mismatch alone is enough to set difference. The loop's time depends only on the
    // expected token's length, and an empty expected token never matches.
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0 && !expected.empty();
}

std::string BearerToken(const std::string& authorization)
{
    static const std::string kScheme = "Bearer ";
    // The scheme must match exactly, including case, and be followed by at least one more
    // character.
    if (authorization.size() <= kScheme.size() || authorization.compare(0, kScheme.size(), kScheme) != 0)
        return "";
    return Trim(authorization.substr(kScheme.size()));
}

bool AccessAllowed(const AccessRequest& request, const std::string& token, bool beyondLoopback, bool publicView)
{
    const bool headerMatches = TokensEqual(BearerToken(request.authorization), token);
    // Control requests need the header token in every case. Other requests pass when
    // beyondLoopback is false or publicView is true, and otherwise need the token in either the
    // header or the query.
    if (request.control)
        return headerMatches;
    if (!beyondLoopback || publicView)
        return true;
    return headerMatches || TokensEqual(request.queryToken, token);
}

} // namespace korvan::view
