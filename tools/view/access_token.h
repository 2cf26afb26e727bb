// The access token: made at start or read from a file, and checked in constant time.
#ifndef KORVAN_TOOLS_VIEW_ACCESS_TOKEN_H
#define KORVAN_TOOLS_VIEW_ACCESS_TOKEN_H

#include <string>

namespace korvan::view {

// 32 random hexadecimal digits from the kernel's random source; empty when it cannot be read.
std::string RandomToken();

// The first line of the file, without surrounding blanks; false (with `error` set) when the file
// cannot be read or holds a token shorter than 16 characters.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);

// Compares without an early exit, so the time taken tells nothing about where they differ.
bool TokensEqual(const std::string& given, const std::string& expected);

// The token of an "Authorization: Bearer <token>" header value; empty when it has another form.
std::string BearerToken(const std::string& authorization);

// Whether a request may go on. Control requests need the token in an Authorization header. Viewing
// needs it only when the server listens beyond this machine without public viewing; it may then come
// in the header or in a "token" query parameter, for players and <img> tags that cannot send headers.
struct AccessRequest {
    bool control = false;
    std::string authorization; // the Authorization header's value
    std::string queryToken;    // the "token" query parameter's value
};
bool AccessAllowed(const AccessRequest& request, const std::string& token, bool beyondLoopback, bool publicView);

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_ACCESS_TOKEN_H
