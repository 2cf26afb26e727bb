// The camera or recording behind the viewer: opens it, decodes every frame on the library's delivery
// thread into the frame hub, and carries out the page's control requests on it.
#ifndef KORVAN_TOOLS_VIEW_FRAME_SOURCE_H
#define KORVAN_TOOLS_VIEW_FRAME_SOURCE_H

#include "frame_hub.h"
#include "view_options.h"
#include "view_settings.h"

#include "korvan.h"

#include <atomic>
#include <mutex>
#include <string>

namespace korvan::view {

struct PlaybackState {
    bool paused = false;
    double speed = 1.0;
    unsigned long long positionMs = 0; // from the start of the recording
    unsigned long long lengthMs = 0;
    unsigned frame = 0;
    unsigned frames = 0;
};

class FrameSource {
public:
    explicit FrameSource(FrameHub& hub);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Opens what the options name and starts delivery. Returns -1, or the exit status after an
    // "***ERROR:" line.
    int Start(const ViewOptions& options);
    // Stops delivery (and a recording in progress) and releases the handle.
    void Stop();
    // Called now and then from the main thread: starts a looping recording over at its end. False
    // once the camera is gone.
    bool Poll();

    bool IsPlayback() const { return !options_.recordingPath.empty(); }
    unsigned Width() const { return width_; }
    unsigned Height() const { return height_; }
    unsigned long long FramesDelivered() const { return delivered_.load(); }
    unsigned long long FramesUndecoded() const { return undecoded_.load(); }

    // Applied by the delivery thread from the next frame on.
    void SetSettings(const ViewSettings& settings);
    ViewSettings Settings() const;

    // Records the camera's frames to a new .kri file in the record folder; `name` receives its
    // file name. KR_STATUS_INVALID_STATE while recording or for a recording source.
    unsigned StartRecording(std::string& name);
    unsigned StopRecording(std::string& name);
    bool Recording() const;

    // KR_STATUS_INVALID_STATE when the camera has no FFC command configured (or plays a file).
    unsigned RunFfc();

    unsigned Pause(bool pause);
    unsigned Seek(unsigned long long positionMs);
    unsigned SetSpeed(double speed);
    PlaybackState Playback() const;

private:
    static void OnFrame(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData);
    static void OnEndOfFile(_KrDev* handle, void* userData);
    void Deliver(_KrDev* handle, unsigned char* frame);
    void ApplySettings(_KrDev* handle);
    void TakeHandleDefaults();
    int Open();

    FrameHub& hub_;
    ViewOptions options_;
    _KrDev* handle_ = nullptr;
    unsigned width_ = 0;
    unsigned height_ = 0;
    bool started_ = false;

    // Owned by the delivery thread.
    ViewFrame frame_;
    unsigned imageMode_ = 0;

    mutable std::mutex settingsMutex_;
    ViewSettings settings_;
    uint64_t settingsVersion_ = 1;
    uint64_t appliedVersion_ = 0; // delivery thread only

    mutable std::mutex controlMutex_; // recording and playback requests
    std::string recordingName_;

    std::atomic<bool> atEnd_{false};
    std::atomic<unsigned long long> delivered_{0};
    std::atomic<unsigned long long> undecoded_{0};
};

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_FRAME_SOURCE_H
