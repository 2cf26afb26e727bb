// Runs a tool binary as a user would, with its own environment, and collects what it printed.
#include "support/tool_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvan::test {
namespace {

// Keeps each inherited entry whose name (the text before '=') no `extra` entry names, then appends
// every `extra` entry, so an override replaces the inherited one. For example, inherited HOME=/a
// with extra HOME=/b leaves only HOME=/b, at the end.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced)
            merged.push_back(entry);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// In the child, before exec: only async-signal-safe calls.
void RedirectTo(const std::string& path, int target)
{
    if (path.empty())
        return;
    // Failure exits with 126, which the parent sees as an exit code. O_CLOEXEC covers only the
    // original descriptor; the dup2 copy on `target` survives exec.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, target) < 0)
        _exit(126);
}

} // namespace

ToolProcess::ToolProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const ToolSetup& setup)
{
    int outPipe[2];
    int errPipe[2];
    // Both pipes are close-on-exec, so only the dup2 copies on 1 and 2 reach the tool. If this
    // returns early, pid_ stays -1 and Wait() hands back the default result with exitCode -1.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argStrings;
    argStrings.push_back(binary);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    const std::vector<std::string> envStrings = MergedEnvironment(env);
    // argv and envp point into strings built before fork, so the child needs no allocation before
    // execve. Those strings must stay alive until then.
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // This runs after the pipe dup2 so a file path overrides the pipe for that stream. That
        // pipe's write end then closes at exec, and the parent reads EOF on it.
        RedirectTo(setup.stdoutPath, STDOUT_FILENO);
        RedirectTo(setup.stderrPath, STDERR_FILENO);
        if (setup.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
            // With SIGXFSZ ignored, a write past the limit fails instead of killing the tool. An
            // ignored disposition survives execve.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        execve(binary.c_str(), argv.data(), envp.data());
        // Reached only if execve fails.
        _exit(127);
    }
    // The parent drops its write ends so that a read reports EOF once the child, and anything it
    // passed the pipes to, closes them.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ToolProcess::~ToolProcess()
{
    // Wait() sets pid_ to -1, so this kills and reaps only a child that was never waited for.
    if (pid_ > 0 && result_.exitCode == -1 && result_.signal == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

void ToolProcess::Signal(int signalNumber)
{
    if (pid_ > 0)
        kill(pid_, signalNumber);
}

// Reads whatever is available for up to timeoutMs; false once both pipes are closed.
bool ToolProcess::Pump(int timeoutMs)
{
    // poll skips entries whose fd is -1. A timeout or poll error returns true, so callers keep
    // looping until their own deadline. Each ready pipe gets one read of up to 64 KiB per call.
    // EOF or a non-EINTR error closes that pipe.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    const int ready = poll(fds, 2, timeoutMs);
    if (ready <= 0)
        return true;
    char buffer[65536];
    int* fdsOwned[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&result_.out, &result_.err};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(*fdsOwned[i]);
            *fdsOwned[i] = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

const std::string& ToolProcess::PumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // With ms = 0 the loop never runs, so PumpFor(0) just returns what was collected so far.
    while (std::chrono::steady_clock::now() < end && Pump(10)) {
    }
    return result_.out;
}

bool ToolProcess::WaitForOutput(const std::string& text, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (result_.out.find(text) == std::string::npos) {
        // On the deadline, or once both pipes are closed, one last search decides the result.
        if (std::chrono::steady_clock::now() >= end || !Pump(10))
            return result_.out.find(text) != std::string::npos;
    }
    return true;
}

ToolResult ToolProcess::Wait(int timeoutMs)
{
    if (pid_ <= 0)
        return result_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Output is read until both pipes close, not just until the child exits. On timeout the child
    // gets SIGKILL, and waitpid then reaps it, so exitCode stays -1 and signal is 9.
    while (Pump(10)) {
        if (std::chrono::steady_clock::now() >= end) {
            result_.timedOut = true;
            kill(pid_, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    if (WIFEXITED(status))
        result_.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.signal = WTERMSIG(status);
    // A second Wait() returns the stored result, and the destructor kills nothing.
    pid_ = -1;
    return result_;
}

ToolResult RunTool(const std::string& binary, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, int timeoutMs, const ToolSetup& setup)
{
    ToolProcess process(binary, args, env, setup);
    return process.Wait(timeoutMs);
}

// getline drops each '\n' but keeps '\r'. "a\n\nb\n" gives "a", "", "b", with no empty line after
// the last newline.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits on runs of whitespace, so leading or trailing blanks yield no empty columns.
std::vector<std::string> Columns(const std::string& line)
{
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

} // namespace korvan::test
