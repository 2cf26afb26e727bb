// The progress line of a long export on standard error.
#include "progress_bar.h"

#include <unistd.h>

namespace korvan::exporter {
namespace {
constexpr double kQuietSeconds = 1.0;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
} // namespace

ProgressBar::ProgressBar(unsigned total, bool enabled, std::FILE* stream)
    : total_(total), enabled_(enabled && isatty(fileno(stream)) == 1), stream_(stream), start_(Clock::now()),
      lastDraw_(start_)
{
}

ProgressBar::~ProgressBar()
{
    Done();
}

void ProgressBar::Update(unsigned done)
{
    if (!enabled_)
        return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Silent for the first second. After the first draw, redraws come at most every 100 ms, but
    // the final count (done reaching total) is always drawn.
    if (elapsed < kQuietSeconds || (shown_ && now - lastDraw_ < kRedrawInterval && done < total_))
        return;
    lastDraw_ = now;
    Draw(done, elapsed);
}

void ProgressBar::Draw(unsigned done, double elapsed)
{
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    // 300 of 1000 frames in 10 s gives 30 frames/s and 700 / 30, about 23 s, left.
    const double left = rate > 0 && total_ > done ? (total_ - done) / rate : 0.0;
    // A total of 0 shows a full bar.
    const int filled = total_ > 0 ? static_cast<int>(static_cast<double>(done) / total_ * kBarWidth) : kBarWidth;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    // The \r rewrites the same line; the trailing spaces cover what a longer earlier line left
    // behind.
    std::fprintf(stream_, "\r[%s] %u/%u frames, %.0f frames/s, %.0f s left  ", bar, done, total_, rate, left);
    std::fflush(stream_);
    shown_ = true;
}

void ProgressBar::Done()
{
    // Clearing shown_ makes a second call, such as from the destructor, print nothing.
    if (shown_) {
        std::fputs("\n", stream_);
        shown_ = false;
    }
}

} // namespace korvan::exporter
