// The progress line of a long export on standard error: frames done, total, rate and time left.
#ifndef KORVAN_TOOLS_EXPORT_PROGRESS_BAR_H
#define KORVAN_TOOLS_EXPORT_PROGRESS_BAR_H

#include <chrono>
#include <cstdio>

namespace korvan::exporter {

class ProgressBar {
public:
    // Shown only when `enabled` and `stream` is a terminal, and only once the export has run a second.
    ProgressBar(unsigned total, bool enabled, std::FILE* stream = stderr);
    ~ProgressBar();
    void Update(unsigned done);
    // Completes the line (when one was shown).
    void Done();

private:
    using Clock = std::chrono::steady_clock;
    void Draw(unsigned done, double elapsed);

    unsigned total_;
    bool enabled_;
    std::FILE* stream_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

} // namespace korvan::exporter

#endif // KORVAN_TOOLS_EXPORT_PROGRESS_BAR_H
