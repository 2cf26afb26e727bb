// The KORVANView command line: where frames come from, where the server listens, who may use it.
#include "view_options.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvan::view {
namespace {

// PrintUsage writes this text to stderr one line at a time. The ranges it states must match the
// limits below and the checks in ParseOne.
constexpr const char* kUsage[] = {
    "Usage: KORVANView [OPTIONS]",
    "",
    "Serves the live image and temperatures of a camera or a recording to a web browser.",
    "",
    "OPTIONS:",
    "  --dev=<DEVICE_PATH>",
    "      Camera behind this device file (default: the first camera found).",
    "",
    "  --serial=<SERIAL>",
    "      Camera with this serial number, XXXX-XXXX-XXXX-XXXX as KORVANConfig --list",
    "      prints it (instead of --dev).",
    "",
    "  --read-kri=<FILEPATH>",
    "      Play a .kri recording instead of a camera, paced by its time stamps.",
    "",
    "  --loop",
    "      Start the recording over when it ends.",
    "",
    "  --speed=<FACTOR>",
    "      Playback speed of the recording, 0.1 to 16 (default 1).",
    "",
    "  --listen=<ADDRESS>:<PORT>",
    "      Address and port to serve on (default 127.0.0.1:8080; port 0 picks a free one).",
    "      An address beyond this machine makes every endpoint ask for the token.",
    "",
    "  --token-file=<FILEPATH>",
    "      Read the access token from the first line of this file (default: a random token).",
    "",
    "  --allow-host=<NAME>",
    "      Also answer requests addressed to this host name (a name of this machine that",
    "      clients use); other names than loopback and the listen address are refused.",
    "",
    "  --public-view",
    "      Beyond this machine, let viewing go without the token (control still needs it).",
    "",
    "  --max-clients=<N>",
    "      Connections served at once, 1 to 256 (default 16); more are answered 503.",
    "",
    "  --scale=<N>",
    "      Magnification of the MJPEG stream, 1 to 8 (default 1).",
    "",
    "  --quality=<Q>",
    "      JPEG quality of the stream, 10 to 100 (default 85).",
    "",
    "  --record-dir=<DIRECTORY>",
    "      Folder for recordings started from the page (default: the current folder).",
    "",
    "  --ffc-command=<MODULE_ID>,<COMMAND_ID_BASE>",
    "      Sensor command (hexadecimal) that runs a flat-field correction on this camera.",
    "",
    "  --help",
    "      Show this text.",
    "",
};

// These are inclusive bounds, checked in ParseOne and ParseSpeed.
constexpr unsigned kMaxClientsLimit = 256;
constexpr unsigned kMaxScale = 8;
constexpr double kMinSpeed = 0.1;
constexpr double kMaxSpeed = 16.0;

// This returns 1, so --help ends the program with status 1 through ParseOne and ParseViewOptions.
int PrintUsage()
{
    for (const char* line : kUsage) {
        std::fputs(line, stderr);
        std::fputs("\n", stderr);
    }
    return 1;
}

// The 1 it returns is used as the exit status.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "***ERROR:%s\n", message.c_str());
    return 1;
}

// A leading sign or space is refused because strtoul would skip the space and would turn "-1" into
// a huge value by negation. errno is cleared first because strtoul sets it only on overflow. The
// *end test refuses trailing text such as "12x". With base 16, strtoul also accepts a "0x" prefix.
// The bounds are inclusive, so "65536" fails when the upper bound is 65535, and `value` is written
// only on success.
bool ParseUnsigned(const std::string& text, unsigned long low, unsigned long high, unsigned& value, int base = 10)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || number < low || number > high)
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

// Writing the range test as a negation also refuses a NaN that strtod parses, because every
// comparison with NaN is false.
bool ParseSpeed(const std::string& text, double& speed)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(value >= kMinSpeed && value <= kMaxSpeed))
        return false;
    speed = value;
    return true;
}

// A DNS name or an address, as a Host header carries it (without a port).
bool ValidHostName(const std::string& name)
{
    // 253 is the longest text form of a DNS name. The colon allows a bare IPv6 address. Brackets
    // are not accepted, and label structure is not checked.
    return !name.empty() && name.size() <= 253 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._:") ==
               std::string::npos;
}

// "ADDR:PORT" or "[V6ADDR]:PORT".
bool ParseListen(const std::string& text, ViewOptions& options)
{
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Sixteen bytes hold either an IPv4 or an IPv6 address.
    unsigned char address[16];
    if (host != "localhost" && inet_pton(AF_INET, host.c_str(), address) != 1 &&
        inet_pton(AF_INET6, host.c_str(), address) != 1)
        return false;
    if (!ParseUnsigned(port, 0, 65535, options.port))
        return false;
    options.listenHost = host;
    options.listenGiven = true;
    return true;
}

// Both parts are hexadecimal and capped at 0xFFFF, so the casts to unsigned short keep every bit.
// "800,4000" gives module 0x800 and base 0x4000. "1,2,3" fails because "2,3" has trailing text.
bool ParseFfcCommand(const std::string& text, ViewOptions& options)
{
    const size_t comma = text.find(',');
    unsigned module = 0;
    unsigned base = 0;
    if (comma == std::string::npos || !ParseUnsigned(text.substr(0, comma), 0, 0xFFFF, module, 16) ||
        !ParseUnsigned(text.substr(comma + 1), 0, 0xFFFF, base, 16))
        return false;
    options.hasFfcCommand = true;
    options.ffcModule = static_cast<unsigned short>(module);
    options.ffcCommandBase = static_cast<unsigned short>(base);
    return true;
}

// The value after "--name=" when `arg` is that option.
bool ValueOf(const std::string& arg, const char* name, std::string& value)
{
    // The name includes its '=', so a bare "--dev" matches no prefix and is reported as an unknown
    // option. The value may be empty.
    const size_t length = std::strlen(name);
    if (arg.compare(0, length, name) != 0)
        return false;
    value = arg.substr(length);
    return true;
}

// Handles one argument; -1 to go on, else the exit status.
int ParseOne(const std::string& arg, ViewOptions& options)
{
    // A repeated option overrides its earlier value, except --allow-host, which adds a name each
    // time. When --serial fails, this returns 1 without writing a line of its own.
    std::string value;
    if (arg == "--help" || arg == "-h")
        return PrintUsage();
    if (arg == "--loop") {
        options.loop = true;
    } else if (arg == "--public-view") {
        options.publicView = true;
    } else if (ValueOf(arg, "--dev=", value)) {
        if (value.empty())
            return Fail("Path is not specified after '--dev='.");
        options.camera.byDevicePath = true;
        options.camera.devicePath = value;
    } else if (ValueOf(arg, "--serial=", value)) {
        if (!tools::SetSerialChoice(value.c_str(), options.camera))
            return 1;
    } else if (ValueOf(arg, "--read-kri=", value)) {
        if (value.empty())
            return Fail("Path is not specified after '--read-kri='.");
        options.recordingPath = value;
    } else if (ValueOf(arg, "--speed=", value)) {
        if (!ParseSpeed(value, options.speed))
            return Fail("Invalid value after '--speed=': " + value);
    } else if (ValueOf(arg, "--listen=", value)) {
        if (!ParseListen(value, options))
            return Fail("Invalid value after '--listen=' (expected ADDRESS:PORT): " + value);
    } else if (ValueOf(arg, "--allow-host=", value)) {
        if (!ValidHostName(value))
            return Fail("Invalid value after '--allow-host=': " + value);
        options.allowHosts.push_back(value);
    } else if (ValueOf(arg, "--token-file=", value)) {
        if (value.empty())
            return Fail("Path is not specified after '--token-file='.");
        options.tokenFile = value;
    } else if (ValueOf(arg, "--max-clients=", value)) {
        if (!ParseUnsigned(value, 1, kMaxClientsLimit, options.maxClients))
            return Fail("Invalid value after '--max-clients=': " + value);
    } else if (ValueOf(arg, "--scale=", value)) {
        if (!ParseUnsigned(value, 1, kMaxScale, options.scale))
            return Fail("Invalid value after '--scale=': " + value);
    } else if (ValueOf(arg, "--quality=", value)) {
        // The value is parsed into a local unsigned because jpegQuality is an int.
        unsigned quality = 0;
        if (!ParseUnsigned(value, 10, 100, quality))
            return Fail("Invalid value after '--quality=': " + value);
        options.jpegQuality = static_cast<int>(quality);
    } else if (ValueOf(arg, "--record-dir=", value)) {
        if (value.empty())
            return Fail("Path is not specified after '--record-dir='.");
        options.recordDir = value;
    } else if (ValueOf(arg, "--ffc-command=", value)) {
        if (!ParseFfcCommand(value, options))
            return Fail("Invalid value after '--ffc-command=' (expected MODULE_ID,COMMAND_ID_BASE): " + value);
    } else {
        return Fail("Unknown option: " + arg);
    }
    return -1;
}

} // namespace

// Parsing stops at the first argument that yields a status, so the arguments after it are never
// examined. The conflicts between options are checked only after all arguments, because options
// may come in any order.
int ParseViewOptions(const std::vector<std::string>& args, ViewOptions& options)
{
    for (const std::string& arg : args) {
        const int status = ParseOne(arg, options);
        if (status >= 0)
            return status;
    }
    if (options.camera.byDevicePath && options.camera.bySerial)
        return Fail("--dev and --serial can not be specified together");
    if (!options.recordingPath.empty() && options.camera.byDevicePath)
        return Fail("--dev and --read-kri must be specified exclusively.");
    if (!options.recordingPath.empty() && options.camera.bySerial)
        return Fail("--serial and --read-kri must be specified exclusively.");
    if (options.recordingPath.empty() && options.loop)
        return Fail("--loop needs --read-kri.");
    return -1;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    unsigned char address[4];
    return inet_pton(AF_INET, host.c_str(), address) == 1 && address[0] == 127;
}

} // namespace korvan::view
