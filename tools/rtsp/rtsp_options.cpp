// The korvan-rtsp command line.
#include "rtsp_options.h"

#include "camera_choice.h"
#include "option_text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvan::rtsp {
namespace {

constexpr const char* kUsage[] = {
    "Usage: korvan-rtsp [OPTIONS]",
    "",
    "Serves a camera or a recording over RTSP: rtsp://ADDRESS:PORT/thermal is the coloured picture as",
    "H.264, rtsp://ADDRESS:PORT/temperature (with --temperature) the temperatures, GRAY16_LE words in",
    "hundredths of a kelvin, losslessly (GStreamer's RTP payload: rtspsrc ! rtpgstdepay).",
    "",
    "OPTIONS:",
    "  --dev=<DEVICE_PATH>",
    "      Camera behind this device file (default: the first camera found).",
    "",
    "  --serial=<SERIAL>",
    "      Camera with this serial number, XXXX-XXXX-XXXX-XXXX as KORVANConfig --list prints it.",
    "",
    "  --read-kri=<FILEPATH>",
    "      Play a .kri recording instead of a camera, paced by its time stamps.",
    "",
    "  --loop",
    "      Start the recording over when it ends.",
    "",
    "  --palette=iron|rainbow|grey      Colours of /thermal (default iron).",
    "  --gain=histogram|linear|manual   How temperatures map to colours (default histogram).",
    "  --low=<T> --high=<T>             The manual range, e.g. 20C, 293.15K, 68F.",
    "  --magnify=1|3                    Scale of /thermal (default 1).",
    "  --bitrate=<KBPS>                 H.264 bit rate, 50 to 100000 (default 1000).",
    "",
    "  --temperature",
    "      Also serve /temperature. A camera is opened once per path: with a camera, one path plays",
    "      at a time.",
    "",
    "  --listen=<ADDRESS>:<PORT>",
    "      Address and port to serve on (default 127.0.0.1:8554; port 0 picks a free one).",
    "",
    "  --password-file=<FILEPATH>",
    "      Ask clients for a user name and password (RTSP basic authentication). Each line of the",
    "      file is USER:HASH, HASH a crypt(3) hash as --hash-password prints it.",
    "",
    "  --hash-password",
    "      Read a password from standard input, print its hash for the password file and exit.",
    "",
    "  --help",
    "      Show this text.",
    "",
};

int PrintUsage(FILE* to, int status)
{
    for (const char* line : kUsage) {
        std::fputs(line, to);
        std::fputs("\n", to);
    }
    return status;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "***ERROR:%s\n", message.c_str());
    return 1;
}

bool ParseUnsigned(const char* text, unsigned low, unsigned high, unsigned* value)
{
    if (*text == '\0' || *text == '-' || *text == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high)
        return false;
    *value = static_cast<unsigned>(n);
    return true;
}

bool OneOf(const char* text, std::initializer_list<const char*> values)
{
    for (const char* value : values) {
        if (std::strcmp(text, value) == 0)
            return true;
    }
    return false;
}

// "ADDRESS:PORT" with a dotted IPv4 address or "[IPv6]".
bool ParseListen(const std::string& text, RtspOptions& options)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string address = text.substr(0, colon);
    unsigned port = 0;
    if (!ParseUnsigned(text.c_str() + colon + 1, 0, 65535, &port))
        return false;
    unsigned char bytes[16];
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
        if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
            return false;
    } else if (inet_pton(AF_INET, address.c_str(), bytes) != 1) {
        return false;
    }
    options.address = address;
    options.port = port;
    return true;
}

} // namespace

int ParseRtspOptions(int argc, char** argv, RtspOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [arg](const char* option) { return arg + std::strlen(option); };
        if (std::strcmp(arg, "--help") == 0) {
            return PrintUsage(stdout, 0);
        } else if (tools::MatchesOption(arg, "--dev=")) {
            options.device = value("--dev=");
        } else if (tools::MatchesOption(arg, "--serial=")) {
            uint64_t serial = 0;
            if (!tools::ParseSerial(value("--serial="), &serial))
                return Fail(std::string("--serial takes XXXX-XXXX-XXXX-XXXX, not \"") + value("--serial=") + "\"");
            options.serial = value("--serial=");
        } else if (tools::MatchesOption(arg, "--read-kri=")) {
            options.recording = value("--read-kri=");
        } else if (std::strcmp(arg, "--loop") == 0) {
            options.loop = true;
        } else if (tools::MatchesOption(arg, "--palette=")) {
            if (!OneOf(value("--palette="), {"iron", "rainbow", "grey"}))
                return Fail("--palette takes iron, rainbow or grey");
            options.palette = value("--palette=");
        } else if (tools::MatchesOption(arg, "--gain=")) {
            if (!OneOf(value("--gain="), {"histogram", "linear", "manual"}))
                return Fail("--gain takes histogram, linear or manual");
            options.gain = value("--gain=");
        } else if (tools::MatchesOption(arg, "--low=")) {
            options.low = value("--low=");
        } else if (tools::MatchesOption(arg, "--high=")) {
            options.high = value("--high=");
        } else if (tools::MatchesOption(arg, "--magnify=")) {
            if (!OneOf(value("--magnify="), {"1", "3"}))
                return Fail("--magnify takes 1 or 3");
            options.magnify = static_cast<unsigned>(std::atoi(value("--magnify=")));
        } else if (tools::MatchesOption(arg, "--bitrate=")) {
            if (!ParseUnsigned(value("--bitrate="), 50, 100000, &options.bitrateKbps))
                return Fail("--bitrate takes kilobits per second, 50 to 100000");
        } else if (std::strcmp(arg, "--temperature") == 0) {
            options.temperature = true;
        } else if (tools::MatchesOption(arg, "--listen=")) {
            if (!ParseListen(value("--listen="), options))
                return Fail(std::string("--listen takes ADDRESS:PORT (e.g. 127.0.0.1:8554), not \"") +
                            value("--listen=") + "\"");
        } else if (tools::MatchesOption(arg, "--password-file=")) {
            options.passwordFile = value("--password-file=");
        } else if (std::strcmp(arg, "--hash-password") == 0) {
            options.hashPassword = true;
        } else {
            std::fprintf(stderr, "***ERROR:unknown option \"%s\"\n\n", arg);
            return PrintUsage(stderr, 1);
        }
    }
    const int sources = !options.device.empty() + !options.serial.empty() + !options.recording.empty();
    if (sources > 1)
        return Fail("--dev, --serial and --read-kri each name the source: give one of them");
    if (options.loop && options.recording.empty())
        return Fail("--loop applies to --read-kri");
    if (options.gain != "manual" && (!options.low.empty() || !options.high.empty()))
        return Fail("--low and --high apply to --gain=manual");
    return -1;
}

} // namespace korvan::rtsp
