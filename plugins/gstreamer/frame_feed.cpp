// Where korvansrc's raw frames come from: a recording read frame by frame, or a camera's capture thread.
#include "frame_feed.h"

#include "camera_choice.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace korvan::gst {
namespace {

// Converts the library's millisecond offsets into nanosecond stamps: an offset 40 ms past the
// first frame becomes 40,000,000 ns.
constexpr uint64_t kNsPerMs = 1000000;
// How often a camera that sends nothing is asked whether it is still there.
constexpr auto kLossPoll = std::chrono::milliseconds(100);

// Every error text of this file ends with this: the status number, a colon and the library's
// message for that status.
std::string StatusText(unsigned status)
{
    return std::to_string(status) + ": " + KrLib_GetErrorMessage(status);
}

} // namespace

// Take stamps frames with this clock, and korvansrc later reads the same clock again to get a
// camera frame's age, so both readings must come from CLOCK_MONOTONIC.
uint64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Runs after a derived destructor, so CameraFeed has already stopped its capture when the handle
// goes. When opening fails, Open leaves handle_ null and nothing is released here.
FrameFeed::~FrameFeed()
{
    if (handle_ != nullptr)
        KrLib_Release(handle_);
}

// Two bytes per pixel, over the image lines plus the footer lines: 160 wide and 120 high with 2
// footer lines gives 160 * 2 * 122 = 39,040 bytes. Both the recording reads and the camera slots
// use this size.
unsigned FrameFeed::FrameBytes() const
{
    return static_cast<unsigned>(KrLib_GetFrameWidth(handle_)) * 2u *
           (static_cast<unsigned>(KrLib_GetFrameHeight(handle_)) + KrLib_GetFooterLines(handle_));
}

uint64_t FrameFeed::FrameIntervalNs() const
{
    const uint64_t num = KrLib_GetFrameRateNumerator(handle_);
    const uint64_t den = KrLib_GetFrameRateDenominator(handle_);
    // The denominator is multiplied first, so precision is lost only in the one division: 9/1
    // frames a second gives 1 * 1e9 / 9 = 111,111,111 ns. A zero numerator gives 0.
    return num != 0 ? den * 1000000000u / num : 0;
}

// ---- recordings ----------------------------------------------------------------------------------

bool RecordingFeed::Open(const SourceSettings& settings, std::string& error)
{
    path_ = settings.location;
    loop_ = settings.loop;
    unsigned status = KrLib_FileReadPassiveSetup(&handle_, path_.c_str());
    // A failed setup clears handle_, so the destructor releases nothing; after a failed
    // CaptureStart the handle stays and the destructor releases it.
    if (status != KR_STATUS_OK) {
        handle_ = nullptr;
        error = "cannot open the recording " + path_ + ": " + StatusText(status);
        return false;
    }
    status = KrLib_CaptureStart(handle_);
    if (status != KR_STATUS_OK) {
        error = "cannot read the recording " + path_ + ": " + StatusText(status);
        return false;
    }
    headMs_ = KrLib_GetFileHeadTimeOffset(handle_);
    return true;
}

uint64_t RecordingFeed::DurationNs() const
{
    const uint64_t lastMs = KrLib_GetFileTimeLength(handle_);
    // A 1000 ms head and a last frame at 5000 ms, at 10 frames a second, give 4000 * 1e6 +
    // 100,000,000 = 4.1e9 ns; the interval covers the last frame's own time. A last offset not
    // past the head leaves only the interval.
    return (lastMs > headMs_ ? lastMs - headMs_ : 0) * kNsPerMs + FrameIntervalNs();
}

FeedResult RecordingFeed::ReadOne(unsigned char* raw, FrameStamp& stamp, std::string& error)
{
    // Once the end is seen, End is returned without asking the library again, until a Seek that
    // lands inside the recording clears atEnd_.
    if (atEnd_)
        return FeedResult::End;
    const unsigned status = KrLib_FileReadPassiveNext(handle_, raw, FrameBytes());
    if (status != KR_STATUS_OK) {
        error = "cannot read the recording " + path_ + ": " + StatusText(status);
        return FeedResult::Error;
    }
    if (KrLib_GetFileReadEOF(handle_)) {
        atEnd_ = true;
        return FeedResult::End;
    }
    stamp.number = KrLib_GetFileCurrentFrameNumber(handle_);
    stamp.offsetMs = KrLib_GetFileCurrentTimeOffset(handle_);
    // A 1000 ms head, a 1500 ms offset and no earlier rounds give 500,000,000 ns. An offset before
    // the head counts as 0.
    stamp.timeNs = loopBaseNs_ + (stamp.offsetMs > headMs_ ? stamp.offsetMs - headMs_ : 0) * kNsPerMs;
    return FeedResult::Frame;
}

FeedResult RecordingFeed::Next(unsigned char* raw, FrameStamp& stamp, std::string& error)
{
    const FeedResult result = ReadOne(raw, stamp, error);
    if (result != FeedResult::End || !loop_)
        return result;
    // Another round: its time stamps continue after the last frame of this one.
    const uint64_t base = loopBaseNs_ + DurationNs();
    if (!Seek(0, error))
        return FeedResult::Error;
    loopBaseNs_ = base;
    const FeedResult again = ReadOne(raw, stamp, error);
    return again == FeedResult::End ? FeedResult::End : again; // an empty recording ends even when looping
}

bool RecordingFeed::Seek(uint64_t timeNs, std::string& error)
{
    // The time is cut to whole milliseconds and counted from the head: 2.5e9 ns with a 1000 ms
    // head seeks to 3500 ms.
    const unsigned status = KrLib_FileReadSeek(handle_, headMs_ + timeNs / kNsPerMs);
    loopBaseNs_ = 0;
    // A seek past the end is not an error; the feed just reports End on its next read.
    if (status == KR_STATUS_END_OF_FILE) {
        atEnd_ = true;
        return true;
    }
    if (status != KR_STATUS_OK) {
        error = "cannot seek in the recording " + path_ + ": " + StatusText(status);
        return false;
    }
    atEnd_ = false;
    return true;
}

// ---- cameras -------------------------------------------------------------------------------------

CameraFeed::~CameraFeed()
{
    // The capture thread must be gone before the ring it writes into.
    if (handle_ != nullptr && started_)
        KrLib_CaptureStop(handle_);
}

bool CameraFeed::Open(const SourceSettings& settings, std::string& error)
{
    tools::CameraChoice choice;
    // A device path wins over a serial. With neither set, the default choice goes to
    // OpenChosenCamera unchanged.
    if (!settings.device.empty()) {
        choice.byDevicePath = true;
        choice.devicePath = settings.device;
    } else if (!settings.serial.empty()) {
        choice.bySerial = true;
        if (!tools::ParseSerial(settings.serial.c_str(), &choice.serial)) {
            error = "serial \"" + settings.serial + "\" is not of the form XXXX-XXXX-XXXX-XXXX";
            return false;
        }
    }
    tools::OpenFailure failure;
    const unsigned status = tools::OpenChosenCamera(choice, &handle_, &failure);
    if (status != KR_STATUS_OK) {
        handle_ = nullptr;
        error = "cannot open the camera";
        if (!failure.devicePath.empty())
            error += " " + failure.devicePath;
        else if (choice.bySerial)
            error += " of serial " + settings.serial;
        error += ": " + StatusText(status);
        if (failure.hostError != 0)
            error += std::string(" (") + std::strerror(static_cast<int>(failure.hostError)) + ")";
        if (failure.sharing.size() > 1)
            error += "; several cameras have that serial";
        return false;
    }
    // Slots are sized before capture starts, because Take copies exactly one slot's size and
    // ignores shorter frames.
    for (Slot& slot : slots_)
        slot.raw.assign(FrameBytes(), 0);
    // `this` goes to the library as the user data OnFrame receives. started_ is set only when
    // setup and start both succeed, so the destructor stops only a capture that is running.
    unsigned result = KrLib_CaptureSetup(handle_, 0, OnFrame, this);
    if (result == KR_STATUS_OK)
        result = KrLib_CaptureStart(handle_);
    if (result != KR_STATUS_OK) {
        error = "cannot start the camera: " + StatusText(result);
        if (const unsigned host = KrLib_GetHostError(handle_))
            error += std::string(" (") + std::strerror(static_cast<int>(host)) + ")";
        return false;
    }
    started_ = true;
    return true;
}

void CameraFeed::OnFrame(_KrDev*, unsigned char* frame, unsigned int length, void* userData)
{
    static_cast<CameraFeed*>(userData)->Take(frame, length);
}

// On the capture thread: a copy, so that the driver's buffer goes back at once.
void CameraFeed::Take(const unsigned char* frame, unsigned int length)
{
    {
        std::lock_guard lock(mutex_);
        // A frame shorter than a slot is ignored and not counted as dropped; a longer one is cut
        // to the slot's size.
        if (length < slots_[0].raw.size())
            return;
        // Take a full ring with kSlots 3, first_ 1 and waiting_ 3: slot 1 is given up, first_
        // becomes 2 and waiting_ 2, and the new frame goes to (2 + 2) % 3 = 1, the slot just
        // freed.
        if (waiting_ == kSlots) {
            first_ = (first_ + 1) % kSlots;
            --waiting_;
            ++dropped_;
        }
        Slot& slot = slots_[(first_ + waiting_) % kSlots];
        std::memcpy(slot.raw.data(), frame, slot.raw.size());
        slot.monotonicNs = MonotonicNs();
        // Numbers count every frame the capture thread took, starting from 1 and including dropped
        // ones, so a gap in the numbers shows a drop.
        slot.number = ++delivered_;
        ++waiting_;
    }
    ready_.notify_one();
}

FeedResult CameraFeed::Next(unsigned char* raw, FrameStamp& stamp, std::string& error)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The flag is checked before the ring. After Interrupt, frames that are waiting stay
        // queued and Flushing is returned.
        if (interrupted_)
            return FeedResult::Flushing;
        if (waiting_ > 0)
            break;
        if (KrLib_GetDisconnected(handle_)) {
            error = "the camera was lost: " + StatusText(KR_STATUS_DEVICE_NOT_FOUND);
            if (const unsigned host = KrLib_GetHostError(handle_))
                error += std::string(" (") + std::strerror(static_cast<int>(host)) + ")";
            return FeedResult::Error;
        }
        // Wakes on a new frame, on Interrupt, or after 100 ms. Each wake goes round the loop
        // again, so a spurious wake-up is harmless and a lost camera is noticed within about one
        // poll.
        ready_.wait_for(lock, kLossPoll);
    }
    const Slot& slot = slots_[first_];
    // Copied under the lock, because otherwise Take could reuse the slot. Frames leave oldest
    // first.
    std::memcpy(raw, slot.raw.data(), slot.raw.size());
    stamp.number = slot.number;
    stamp.timeNs = slot.monotonicNs;
    stamp.offsetMs = 0;
    first_ = (first_ + 1) % kSlots;
    --waiting_;
    return FeedResult::Frame;
}

void CameraFeed::Interrupt()
{
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    // notify_all reaches every thread waiting in Next. The flag stays set until Resume, so each
    // Next call in between returns Flushing.
    ready_.notify_all();
}

void CameraFeed::Resume()
{
    std::lock_guard lock(mutex_);
    interrupted_ = false;
}

uint64_t CameraFeed::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::unique_ptr<FrameFeed> MakeFeed(const SourceSettings& settings)
{
    // A location picks a recording whether or not device or serial is set; otherwise a camera. The
    // caller still has to Open the feed.
    if (!settings.location.empty())
        return std::make_unique<RecordingFeed>();
    return std::make_unique<CameraFeed>();
}

} // namespace korvan::gst
