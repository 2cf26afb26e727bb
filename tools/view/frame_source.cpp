// The camera or recording behind the viewer: opens it, decodes every frame on the library's delivery
// thread into the frame hub, and carries out the page's control requests on it.
#include "frame_source.h"

#include "error_report.h"
#include "option_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace korvan::view {
namespace {

// The library's decode range is counted in hundredths of a kelvin: kelvin values are multiplied by
// this on the way in and divided by it on the way out.
constexpr unsigned kHundredths = 100;

unsigned DecodeRangeWord(double kelvin)
{
    // Rounds to the nearest hundredth: 300.004 K gives 30000.9, stored as 30000; 300.006 K gives
    // 30001.1, stored as 30001.
    return static_cast<unsigned>(kelvin * kHundredths + 0.5);
}

bool FileExists(const std::string& path)
{
    struct stat info{};
    // Any entry at the path counts, whether it is a file or a folder.
    return stat(path.c_str(), &info) == 0;
}

// korvan-YYYYMMDD-HHMMSS.kri in the folder, with -2, -3 ... when that name is taken.
std::string NewRecordingName(const std::string& folder)
{
    // The stamp uses UTC, so the name does not depend on the machine's time zone.
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "korvan-%Y%m%d-%H%M%S", &utc);
    std::string name = std::string(stamp) + ".kri";
    // A second recording started within the same second gets -2, a third -3, and so on until a
    // name is free.
    for (int n = 2; FileExists(folder + "/" + name); ++n)
        name = std::string(stamp) + "-" + std::to_string(n) + ".kri";
    return name;
}

} // namespace

FrameSource::FrameSource(FrameHub& hub) : hub_(hub) {}

FrameSource::~FrameSource()
{
    Stop();
}

// Returns -1 when the handle is open and set to deliver through OnFrame with this object as user
// data, or 1 after reporting the failure; in playback OnEndOfFile is registered as well.
int FrameSource::Open()
{
    unsigned status = KR_STATUS_OK;
    if (IsPlayback()) {
        status = KrLib_FileReadSetup(&handle_, options_.recordingPath.c_str(), OnFrame, OnEndOfFile, this);
        if (status != KR_STATUS_OK) {
            tools::ReportStatus(status, 0u);
            return 1;
        }
        KrLib_SetFileReadSpeed(handle_, options_.speed);
        return -1;
    }
    tools::OpenFailure failure;
    if (tools::OpenChosenCamera(options_.camera, &handle_, &failure) != KR_STATUS_OK) {
        tools::ReportOpenFailure(options_.camera, failure);
        return 1;
    }
    status = KrLib_CaptureSetup(handle_, 0, OnFrame, this);
    if (status != KR_STATUS_OK) {
        tools::ReportStatus(status, handle_);
        // The half-opened camera is released and handle_ cleared, so Stop finds nothing to undo.
        KrLib_Release(handle_);
        handle_ = nullptr;
        return 1;
    }
    return -1;
}

int FrameSource::Start(const ViewOptions& options)
{
    // Stored before Open, which reads options_ both directly and through IsPlayback.
    options_ = options;
    const int status = Open();
    // -1 means go on; anything else is the exit status of a failure Open already reported.
    if (status >= 0)
        return status;
    KrLib_SetRGBOrder(handle_, 0); // R, G, B bytes for the JPEG encoder and the picture writer
    TakeHandleDefaults();
    width_ = KrLib_GetFrameWidth(handle_);
    height_ = KrLib_GetFrameHeight(handle_);
    // The cast comes before the multiplication, so the product is formed in size_t.
    const size_t pixels = static_cast<size_t>(width_) * height_;
    frame_.width = width_;
    frame_.height = height_;
    // Deliver decodes straight into these buffers, passing their sizes as the space available, so
    // they must be sized before capture starts; the picture gets 3 bytes a pixel, enough for the
    // grey mode too.
    frame_.table.assign(pixels, 0);
    frame_.image.assign(pixels * 3, 0);
    const unsigned captureStatus = KrLib_CaptureStart(handle_);
    if (captureStatus != KR_STATUS_OK) {
        tools::ReportStatus(captureStatus, handle_);
        KrLib_Release(handle_);
        handle_ = nullptr;
        return 1;
    }
    // Set only once capture has started, so Stop calls KrLib_CaptureStop only for a started
    // handle.
    started_ = true;
    return -1;
}

// The page starts from the library's defaults for the camera's model.
void FrameSource::TakeHandleDefaults()
{
    // The library is queried before settingsMutex_ is taken, so callers of Settings do not wait on
    // it. settingsVersion_ starts one above appliedVersion_, so the first delivered frame applies
    // these values back to the handle.
    int low = 0;
    int high = 0;
    KrLib_GetDecodeRange(handle_, &low, &high);
    std::lock_guard lock(settingsMutex_);
    settings_.noiseFilter = KrLib_GetNoiseFilter(handle_) != 0;
    settings_.emissivity = KrLib_GetEmissivity(handle_);
    settings_.reflectedKelvin = KrLib_GetReflectedTemp(handle_);
    KrLib_GetTransmission(handle_, &settings_.transmission, &settings_.windowKelvin);
    // Hundredths back to kelvin: 29315 becomes 293.15.
    settings_.rangeLowKelvin = low / static_cast<double>(kHundredths);
    settings_.rangeHighKelvin = high / static_cast<double>(kHundredths);
}

void FrameSource::Stop()
{
    // Stop also runs from the destructor; with the handle already null a second call does nothing.
    if (!handle_)
        return;
    if (started_)
        KrLib_CaptureStop(handle_);
    std::string name;
    // Ends a recording in progress before the handle goes; when none is running it returns at once
    // and the name stays empty.
    StopRecording(name);
    KrLib_Release(handle_);
    handle_ = nullptr;
    started_ = false;
}

bool FrameSource::Poll()
{
    if (IsPlayback()) {
        // exchange clears the flag as it reads it, so one end of file causes one seek back to the
        // head; without looping the flag stays set and playback stays at the end.
        if (options_.loop && atEnd_.exchange(false))
            KrLib_FileReadSeek(handle_, KrLib_GetFileHeadTimeOffset(handle_));
        return true;
    }
    // For a camera, a nonzero disconnected flag makes the main loop stop.
    return KrLib_GetDisconnected(handle_) == 0;
}

void FrameSource::SetSettings(const ViewSettings& settings)
{
    std::lock_guard lock(settingsMutex_);
    settings_ = settings;
    // The bumped version is how ApplySettings learns that there is something new to apply.
    ++settingsVersion_;
}

ViewSettings FrameSource::Settings() const
{
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

// Runs on the delivery thread, so that the handle's decode settings change between frames only.
void FrameSource::ApplySettings(_KrDev* handle)
{
    // Copies the settings under the lock and makes the library calls after releasing it, so
    // SetSettings never waits on the handle; with the version unchanged a frame costs just one
    // lock.
    ViewSettings s;
    {
        std::lock_guard lock(settingsMutex_);
        if (appliedVersion_ == settingsVersion_)
            return;
        appliedVersion_ = settingsVersion_;
        s = settings_;
    }
    imageMode_ = ImageMode(s);
    // The channel count travels with the frame so readers of the hub know how many bytes each
    // pixel has.
    frame_.channels = ImageChannels(s);
    KrLib_SetDecodeRange(handle, static_cast<int>(DecodeRangeWord(s.rangeLowKelvin)),
                         static_cast<int>(DecodeRangeWord(s.rangeHighKelvin)));
    KrLib_SetNoiseFilter(handle, s.noiseFilter ? 1 : 0);
    KrLib_SetEmissivity(handle, s.emissivity);
    KrLib_SetReflectedTemp(handle, s.reflectedKelvin);
    KrLib_SetTransmission(handle, s.transmission, s.windowKelvin);
    // Every isotherm slot is written each time, so one switched off on the page is cleared on the
    // handle too.
    for (unsigned i = 0; i < KR_MAX_ISOTHERMS; ++i) {
        const Isotherm& iso = s.isotherms[i];
        KrLib_SetIsotherm(handle, i, iso.on ? 1 : 0, iso.lowKelvin, iso.highKelvin, iso.rgb);
    }
}

void FrameSource::OnFrame(_KrDev* handle, unsigned char* frame, unsigned int, void* userData)
{
    // userData is the FrameSource given to the library at setup.
    static_cast<FrameSource*>(userData)->Deliver(handle, frame);
}

void FrameSource::OnEndOfFile(_KrDev*, void* userData)
{
    // Only raises the flag; the seek itself happens in Poll on the main thread.
    static_cast<FrameSource*>(userData)->atEnd_.store(true);
}

// The table in hundredths of a kelvin whatever the camera's resolution, then the picture with the
// page's palette and gain, then the telemetry the page shows.
void FrameSource::Deliver(_KrDev* handle, unsigned char* raw)
{
    // Settings go in before decoding, so a change shows from this frame on.
    ApplySettings(handle);
    // Space for the table in bytes, two per pixel.
    const unsigned tableBytes = static_cast<unsigned>(frame_.table.size() * sizeof(uint16_t));
    if (KrLib_Decode(handle, raw, frame_.table.data(), tableBytes, 0, KR_OUTPUT_CENTIKELVIN) != KR_STATUS_OK ||
        KrLib_Decode(handle, raw, frame_.image.data(), static_cast<unsigned>(frame_.image.size()), 0, imageMode_) !=
            KR_STATUS_OK) {
        // FinishDecode is still called when either decode fails; the frame is then counted and
        // dropped, and the hub keeps offering the previous one.
        KrLib_FinishDecode(handle);
        undecoded_.fetch_add(1);
        return;
    }
    KrTelemetry telemetry{};
    KrLib_ReadTelemetry(handle, raw, &telemetry);
    frame_.timeMs = telemetry.time;
    frame_.ffcState = telemetry.ffcState;
    KrLib_FinishDecode(handle);
    // Publish copies frame_, so its buffers are free for the next frame as soon as this returns.
    hub_.Publish(frame_);
    delivered_.fetch_add(1);
}

unsigned FrameSource::StartRecording(std::string& name)
{
    std::lock_guard lock(controlMutex_);
    // One recording at a time, and none while playing a file.
    if (IsPlayback() || !recordingName_.empty())
        return KR_STATUS_INVALID_STATE;
    name = NewRecordingName(options_.recordDir);
    const std::string path = options_.recordDir + "/" + name;
    unsigned status = KrLib_FileWriteSetup(handle_, path.c_str());
    if (status == KR_STATUS_OK)
        status = KrLib_FileWriteStart(handle_);
    if (status != KR_STATUS_OK) {
        // KrLib_FileWriteStop is called on either failure, and recordingName_ stays empty, so
        // Recording() keeps reporting false.
        KrLib_FileWriteStop(handle_);
        return status;
    }
    recordingName_ = name;
    return KR_STATUS_OK;
}

unsigned FrameSource::StopRecording(std::string& name)
{
    std::lock_guard lock(controlMutex_);
    if (recordingName_.empty())
        return KR_STATUS_INVALID_STATE;
    // The recording counts as ended and its name is handed back even when the stop reports an
    // error.
    const unsigned status = KrLib_FileWriteStop(handle_);
    name = recordingName_;
    recordingName_.clear();
    return status;
}

bool FrameSource::Recording() const
{
    std::lock_guard lock(controlMutex_);
    return !recordingName_.empty();
}

unsigned FrameSource::RunFfc()
{
    // options_ is written only by Start, so this check is made before taking the lock.
    if (IsPlayback() || !options_.hasFfcCommand)
        return KR_STATUS_INVALID_STATE;
    std::lock_guard lock(controlMutex_);
    return KrLib_CommandRun(handle_, options_.ffcModule, options_.ffcCommandBase);
}

unsigned FrameSource::Pause(bool pause)
{
    if (!IsPlayback())
        return KR_STATUS_INVALID_STATE;
    std::lock_guard lock(controlMutex_);
    if (pause)
        KrLib_FileReadPause(handle_);
    else
        KrLib_FileReadResume(handle_);
    return KR_STATUS_OK;
}

unsigned FrameSource::Seek(unsigned long long positionMs)
{
    if (!IsPlayback())
        return KR_STATUS_INVALID_STATE;
    std::lock_guard lock(controlMutex_);
    // Positions run from the recording's start; one equal to the length is taken, anything beyond
    // is refused.
    if (positionMs > KrLib_GetFileTimeLength(handle_))
        return KR_STATUS_INVALID_VALUE;
    // The head offset turns the position into the library's file time: a head at 5000 and a
    // position of 1200 seek to 6200.
    return KrLib_FileReadSeek(handle_, KrLib_GetFileHeadTimeOffset(handle_) + positionMs);
}

unsigned FrameSource::SetSpeed(double speed)
{
    if (!IsPlayback())
        return KR_STATUS_INVALID_STATE;
    std::lock_guard lock(controlMutex_);
    KrLib_SetFileReadSpeed(handle_, speed);
    return KR_STATUS_OK;
}

PlaybackState FrameSource::Playback() const
{
    PlaybackState state;
    // A camera source answers the default state.
    if (!IsPlayback())
        return state;
    std::lock_guard lock(controlMutex_);
    state.paused = KrLib_GetFileReadPaused(handle_) != 0;
    state.speed = KrLib_GetFileReadSpeed(handle_);
    // Current minus head offset gives the position from the recording's start, the same base Seek
    // takes.
    state.positionMs = KrLib_GetFileCurrentTimeOffset(handle_) - KrLib_GetFileHeadTimeOffset(handle_);
    state.lengthMs = KrLib_GetFileTimeLength(handle_);
    state.frame = KrLib_GetFileCurrentFrameNumber(handle_);
    state.frames = KrLib_GetFileFrames(handle_);
    return state;
}

} // namespace korvan::view
