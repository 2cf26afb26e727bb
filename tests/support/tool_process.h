// Runs a tool binary as a user would, with its own environment, and collects what it printed.
#ifndef KORVAN_TESTS_SUPPORT_TOOL_PROCESS_H
#define KORVAN_TESTS_SUPPORT_TOOL_PROCESS_H

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvan::test {

struct ToolResult {
    int exitCode = -1;     // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
    std::string err;
};

// How the child is set up besides its environment.
struct ToolSetup {
    std::string stdoutPath;      // standard output goes to this file instead of being collected
    std::string stderrPath;      // the same for standard error
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes (SIGXFSZ ignored, so writes past it fail)
};

// A running tool. Output is collected until Wait() returns.
class ToolProcess {
public:
    // `env` entries are NAME=VALUE and are added to (or replace those of) this process's environment.
    ToolProcess(const std::string& binary, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}, const ToolSetup& setup = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void Signal(int signalNumber);
    // Reads output until the process ends or `timeoutMs` passes (then it is killed).
    ToolResult Wait(int timeoutMs = 60000);
    // Reads output for up to `ms` while the process runs; returns what stdout holds so far.
    const std::string& PumpFor(int ms);
    // Reads output until stdout contains `text` or `timeoutMs` passes; true when it appeared.
    bool WaitForOutput(const std::string& text, int timeoutMs);

private:
    bool Pump(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    ToolResult result_;
};

// Runs to completion.
ToolResult RunTool(const std::string& binary, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, int timeoutMs = 60000, const ToolSetup& setup = {});

// A tool's output split into lines (without their ends), and a line into its blank-separated columns.
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Columns(const std::string& line);

} // namespace korvan::test

#endif // KORVAN_TESTS_SUPPORT_TOOL_PROCESS_H
