// Where korvansrc's raw frames come from: a recording read frame by frame on the streaming thread, or
// a camera whose capture thread hands its frames over through a small ring.
#ifndef KORVAN_PLUGINS_GSTREAMER_FRAME_FEED_H
#define KORVAN_PLUGINS_GSTREAMER_FRAME_FEED_H

#include "source_settings.h"

#include "korvan.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::gst {

// One raw frame and when it was taken.
struct FrameStamp {
    uint64_t number = 0;     // the recording's frame number, or frames delivered by the camera
    uint64_t timeNs = 0;     // recording: from the first frame (loops add up); camera: monotonic clock
    uint64_t offsetMs = 0;   // recording: the recorded time offset
};

enum class FeedResult { Frame, End, Flushing, Error };

class FrameFeed {
public:
    virtual ~FrameFeed();
    FrameFeed(const FrameFeed&) = delete;
    FrameFeed& operator=(const FrameFeed&) = delete;

    // Opens the source; false with `error` (the library's message) when it cannot.
    virtual bool Open(const SourceSettings& settings, std::string& error) = 0;
    // Waits for the next frame (a camera) and copies it into `raw` (FrameBytes() long).
    virtual FeedResult Next(unsigned char* raw, FrameStamp& stamp, std::string& error) = 0;
    // Makes a waiting Next() return Flushing until Resume().
    virtual void Interrupt() {}
    virtual void Resume() {}
    virtual bool Live() const = 0;

    _KrDev* Handle() const { return handle_; }
    unsigned Width() const { return KrLib_GetFrameWidth(handle_); }
    unsigned Height() const { return KrLib_GetFrameHeight(handle_); }
    unsigned FrameBytes() const;
    // The frame interval in nanoseconds (0 when the rate is unknown).
    uint64_t FrameIntervalNs() const;

protected:
    FrameFeed() = default;
    _KrDev* handle_ = nullptr; // released by the destructor
};

// A recording, read without the player's thread; GStreamer's clock paces it.
class RecordingFeed : public FrameFeed {
public:
    bool Open(const SourceSettings& settings, std::string& error) override;
    FeedResult Next(unsigned char* raw, FrameStamp& stamp, std::string& error) override;
    bool Live() const override { return false; }

    // Moves to the last frame at or before `timeNs` from the first; Next() then reads it. False
    // when the recording cannot be read there.
    bool Seek(uint64_t timeNs, std::string& error);
    // Length from the first frame to the end of the last one.
    uint64_t DurationNs() const;

private:
    FeedResult ReadOne(unsigned char* raw, FrameStamp& stamp, std::string& error);

    std::string path_;
    bool loop_ = false;
    bool atEnd_ = false;
    uint64_t headMs_ = 0;
    uint64_t loopBaseNs_ = 0; // added to every time stamp: the length of the rounds played before
};

// A camera: its capture thread copies each frame into a ring of a few slots; when the ring is full
// the oldest waiting frame is dropped, so that a slow pipeline sees the newest frames.
class CameraFeed : public FrameFeed {
public:
    ~CameraFeed() override;
    bool Open(const SourceSettings& settings, std::string& error) override;
    FeedResult Next(unsigned char* raw, FrameStamp& stamp, std::string& error) override;
    void Interrupt() override;
    void Resume() override;
    bool Live() const override { return true; }

    static constexpr unsigned kSlots = 3;
    uint64_t Dropped() const;

private:
    static void OnFrame(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);
    void Take(const unsigned char* frame, unsigned int length);

    struct Slot {
        std::vector<unsigned char> raw;
        uint64_t monotonicNs = 0;
        uint64_t number = 0;
    };

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    Slot slots_[kSlots];
    unsigned first_ = 0;  // oldest waiting slot
    unsigned waiting_ = 0;
    uint64_t delivered_ = 0;
    uint64_t dropped_ = 0;
    bool interrupted_ = false;
    bool started_ = false;
};

std::unique_ptr<FrameFeed> MakeFeed(const SourceSettings& settings);

// CLOCK_MONOTONIC in nanoseconds: when a camera frame arrived.
uint64_t MonotonicNs();

} // namespace korvan::gst

#endif // KORVAN_PLUGINS_GSTREAMER_FRAME_FEED_H
