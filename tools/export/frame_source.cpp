// Where KORVANExport's raw frames come from: a recording read frame by frame, or frames taken from a
// camera.
#include "frame_source.h"
#include "interrupt.h"

#include "error_report.h"
#include "option_text.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace korvan::exporter {

// Sources that fail to open leave handle_ null, so nothing is released for them. A handle opened
// before a later step failed is released here.
FrameSource::~FrameSource()
{
    if (handle_ != nullptr)
        KrLib_Release(handle_);
}

// Each pixel takes two bytes, and the footer lines are counted as rows. A 160×120 frame with 2
// footer lines takes 160·2·122 = 39040 bytes.
unsigned FrameSource::FrameBytes() const
{
    return static_cast<unsigned>(KrLib_GetFrameWidth(handle_)) * 2u *
           (static_cast<unsigned>(KrLib_GetFrameHeight(handle_)) + KrLib_GetFooterLines(handle_));
}

// The default copies the frame that Next() handed out, so the caller's buffer must hold
// FrameBytes().
bool FrameSource::NextInto(unsigned char* frame, FrameStamp& stamp, std::string& error)
{
    unsigned char* next = nullptr;
    if (!Next(next, stamp, error))
        return false;
    std::memcpy(frame, next, FrameBytes());
    return true;
}

namespace {

// A recording read without the player's thread: one record per call.
class RecordingSource : public FrameSource {
public:
    // On a failed setup handle_ is reset to null so the destructor skips it. A failed start keeps
    // the handle for the destructor to release. frame_ is sized only after setup, because
    // FrameBytes() reads the handle.
    bool Open(const std::string& path, std::string& error)
    {
        path_ = path;
        const unsigned status = KrLib_FileReadPassiveSetup(&handle_, path.c_str());
        if (status != KR_STATUS_OK) {
            error = std::to_string(status) + ": " + KrLib_GetErrorMessage(status) + " (" + path + ")";
            handle_ = nullptr;
            return false;
        }
        if (KrLib_CaptureStart(handle_) != KR_STATUS_OK) {
            error = "cannot start reading " + path;
            return false;
        }
        frame_.assign(FrameBytes(), 0);
        // The head offset serves as time zero for every stamp and as the position Rewind() seeks
        // back to.
        headOffset_ = KrLib_GetFileHeadTimeOffset(handle_);
        return true;
    }

    unsigned Capacity() const override { return KrLib_GetFileFrames(handle_); }

    // The frame is read into the source's own buffer, so the pointer stays valid only until the
    // next call overwrites that buffer.
    bool Next(unsigned char*& frame, FrameStamp& stamp, std::string& error) override
    {
        frame = frame_.data();
        return NextInto(frame, stamp, error);
    }

    bool NextInto(unsigned char* frame, FrameStamp& stamp, std::string& error) override
    {
        // A read failure sets `error`. The end of the file returns false with `error` left empty,
        // which the caller sees as the normal end.
        const unsigned status = KrLib_FileReadPassiveNext(handle_, frame, static_cast<unsigned>(frame_.size()));
        if (status != KR_STATUS_OK) {
            error = "cannot read " + path_ + ": " + KrLib_GetErrorMessage(status);
            return false;
        }
        if (KrLib_GetFileReadEOF(handle_))
            return false;
        stamp.number = KrLib_GetFileCurrentFrameNumber(handle_);
        // Offsets are in milliseconds; a record 1200 ms after the head gives 1.2 s.
        stamp.seconds = static_cast<double>(KrLib_GetFileCurrentTimeOffset(handle_) - headOffset_) / 1000.0;
        KrLib_GetFileCurrentDateTime(handle_, &stamp.dateTime);
        return true;
    }

    bool Rewind(std::string& error) override
    {
        const unsigned status = KrLib_FileReadSeek(handle_, headOffset_);
        if (status != KR_STATUS_OK) {
            error = "cannot rewind " + path_ + ": " + KrLib_GetErrorMessage(status);
            return false;
        }
        return true;
    }

private:
    std::string path_;
    std::vector<unsigned char> frame_;
    unsigned long long headOffset_ = 0;
};

// Frames taken from a camera into memory, then handed out in order.
class CameraSource : public FrameSource {
public:
    // The buffer is reserved for `count` frames up front. The callback stores at most that many,
    // each of frameBytes_, so its inserts never reallocate while the frames are being taken.
    bool Capture(const tools::CameraChoice& camera, unsigned count)
    {
        tools::OpenFailure failure;
        if (tools::OpenChosenCamera(camera, &handle_, &failure) != KR_STATUS_OK) {
            tools::ReportOpenFailure(camera, failure);
            handle_ = nullptr;
            return false;
        }
        wanted_ = count;
        frameBytes_ = FrameBytes();
        frames_.reserve(static_cast<size_t>(count) * frameBytes_);
        unsigned result = KrLib_CaptureSetup(handle_, 0, OnFrame, this);
        if (result == KR_STATUS_OK)
            result = KrLib_CaptureStart(handle_);
        if (result != KR_STATUS_OK) {
            tools::ReportStatus(result, handle_);
            return false;
        }
        const Taken taken = WaitForFrames();
        // Capture is stopped whatever the wait returned, before any outcome is reported.
        KrLib_CaptureStop(handle_);
        if (taken == Taken::Interrupted) {
            std::fputs("***ERROR:Interrupted: nothing was written.\n", stderr);
            return false;
        }
        if (taken == Taken::Lost) {
            // The frames taken are decoded on the camera's handle, which a lost camera leaves unready.
            std::fprintf(stderr,
                         "***ERROR:The camera stopped delivering frames after %zu of %u; nothing was written.\n",
                         stamps_.size(), wanted_);
            return false;
        }
        return true;
    }

    // Capture() succeeds only when all `wanted_` frames came, so this equals the number held.
    unsigned Capacity() const override { return wanted_; }

    bool Next(unsigned char*& frame, FrameStamp& stamp, std::string&) override
    {
        if (next_ >= stamps_.size())
            return false;
        // Frames lie back to back in frames_. The third frame starts at 2·frameBytes_.
        frame = frames_.data() + next_ * frameBytes_;
        stamp = stamps_[next_++];
        return true;
    }

    bool Rewind(std::string&) override
    {
        // The frames stay in memory, so rewinding only resets the index.
        next_ = 0;
        return true;
    }

private:
    // The callback holds the mutex because WaitForFrames reads stamps_ under it. Frames beyond the
    // wanted count, and frames shorter than one frame's bytes, are dropped.
    static void OnFrame(_KrDev*, unsigned char* frame, unsigned int length, void* userData)
    {
        auto* self = static_cast<CameraSource*>(userData);
        std::lock_guard lock(self->mutex_);
        if (self->stamps_.size() >= self->wanted_ || length < self->frameBytes_)
            return;
        // The first stored frame sets time zero, so its seconds are 0. Numbers run 1, 2, … in the
        // order frames were stored.
        const auto now = std::chrono::steady_clock::now();
        if (self->stamps_.empty())
            self->start_ = now;
        FrameStamp stamp;
        stamp.number = static_cast<unsigned>(self->stamps_.size() + 1);
        stamp.seconds = std::chrono::duration<double>(now - self->start_).count();
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        tm local{};
        localtime_r(&wall.tv_sec, &local);
        // The wall clock in local time: the years since 1900 and the 0-based month are shifted,
        // and nanoseconds become milliseconds.
        stamp.dateTime = DateTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                                  static_cast<uint16_t>(local.tm_wday),      static_cast<uint16_t>(local.tm_mday),
                                  static_cast<uint16_t>(local.tm_hour),      static_cast<uint16_t>(local.tm_min),
                                  static_cast<uint16_t>(local.tm_sec),       static_cast<uint16_t>(wall.tv_nsec / 1000000)};
        self->frames_.insert(self->frames_.end(), frame, frame + self->frameBytes_);
        self->stamps_.push_back(stamp);
        // The waiter is woken once the last wanted frame is stored. Otherwise it wakes at its next
        // 100 ms slice.
        if (self->stamps_.size() >= self->wanted_)
            self->done_.notify_all();
    }

    enum class Taken { All, Lost, Interrupted };

    // Until every frame came, the camera is gone (unplugged, or no frame for kLostAfter), or a signal
    // came; looked at every 100 ms.
    Taken WaitForFrames()
    {
        // Once frames flow, a gap longer than this counts as a lost camera. Before the first frame
        // the patience is ten seconds.
        constexpr auto kLostAfter = std::chrono::milliseconds(1500);
        constexpr auto kSlice = std::chrono::milliseconds(100);
        std::unique_lock lock(mutex_);
        size_t seen = stamps_.size();
        auto lastFrame = std::chrono::steady_clock::now();
        // The first frame may take longer: the camera starts its stream.
        auto patience = std::chrono::steady_clock::duration(std::chrono::seconds(10));
        // The loop waits in slices rather than only on notify, so an interrupt or a disconnection
        // is noticed even when no frame arrives. Spurious wakeups simply loop again.
        while (stamps_.size() < wanted_) {
            done_.wait_for(lock, kSlice);
            const auto now = std::chrono::steady_clock::now();
            // Any new frame restarts the timer and cuts the patience to kLostAfter.
            if (stamps_.size() != seen) {
                seen = stamps_.size();
                lastFrame = now;
                patience = kLostAfter;
            }
            if (InterruptRequested())
                return Taken::Interrupted;
            // If frames stop after 40 of 100, about 1.5 s later this returns Lost. The count is
            // checked again in case the last frame landed in this slice.
            if (now - lastFrame > patience || KrLib_GetDisconnected(handle_) != 0)
                return stamps_.size() >= wanted_ ? Taken::All : Taken::Lost;
        }
        return Taken::All;
    }

    // The mutex guards stamps_, frames_ and start_ between the callback and the waiter.
    std::mutex mutex_;
    std::condition_variable done_;
    unsigned wanted_ = 0;
    unsigned frameBytes_ = 0;
    std::vector<unsigned char> frames_;
    std::vector<FrameStamp> stamps_;
    std::chrono::steady_clock::time_point start_;
    // The index of the next frame Next() hands out, counting from 0.
    size_t next_ = 0;
};

} // namespace

// A failed open prints the error here; CaptureFromCamera leaves its reporting to Capture().
std::unique_ptr<FrameSource> OpenRecording(const std::string& path)
{
    auto source = std::make_unique<RecordingSource>();
    std::string error;
    if (!source->Open(path, error)) {
        std::fprintf(stderr, "***ERROR:%s\n", error.c_str());
        return nullptr;
    }
    return source;
}

std::unique_ptr<FrameSource> CaptureFromCamera(const tools::CameraChoice& camera, unsigned count)
{
    auto source = std::make_unique<CameraSource>();
    if (!source->Capture(camera, count))
        return nullptr;
    return source;
}

} // namespace korvan::exporter
