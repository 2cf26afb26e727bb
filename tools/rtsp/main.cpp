// korvan-rtsp: a camera or a recording over RTSP, as H.264 pictures and, on request, temperatures.
#include "password_file.h"
#include "rtsp_options.h"
#include "rtsp_server.h"

#include <gst/gst.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// One line from standard input, without echo when it is a terminal.
std::string ReadPassword()
{
    termios saved{};
    // Echo is turned off only for a terminal; piped input is read as it comes.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt appeared.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        // The saved settings come back before returning so the terminal echoes again.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return password;
}

} // namespace

int main(int argc, char** argv)
{
    korvan::rtsp::RtspOptions options;
    const int status = korvan::rtsp::ParseRtspOptions(argc, argv, options);
    // A status of zero or more ends the program with that exit code; a negative one means
    // continue.
    if (status >= 0)
        return status;
    // In hash mode the hash goes to standard output and the program exits without starting
    // GStreamer.
    if (options.hashPassword) {
        const std::string password = ReadPassword();
        if (password.empty()) {
            std::fputs("***ERROR:no password given\n", stderr);
            return 1;
        }
        const std::string hash = korvan::rtsp::HashPassword(password);
        if (hash.empty()) {
            std::fputs("***ERROR:cannot hash the password\n", stderr);
            return 1;
        }
        std::printf("%s\n", hash.c_str());
        return 0;
    }
    // GStreamer is set up before the server creates any of its objects; passing no arguments
    // leaves the command line to ParseRtspOptions alone.
    gst_init(nullptr, nullptr);
    korvan::rtsp::ThermalServer server;
    std::string error;
    if (!server.Start(options, error)) {
        std::fprintf(stderr, "***ERROR:%s\n", error.c_str());
        return 1;
    }
    server.Run();
    return 0;
}
