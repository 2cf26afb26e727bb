// Video4Linux2 side of the camera double: the hooks the interposers call for camera descriptors,
// the streaming configuration keys, and the streaming part of the double's control interface.
#include "double/double_internal.h"

#include "double/stream_control.h"
#include "double/stream_engine.h"
#include "double/stream_mappings.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace korvan_double {
namespace {

// Returns the camera's running session, creating it on first use from the model of
// camera.infoProduct and the camera's current faults. Callers get their own shared_ptr, so an
// engine they hold outlives an EndSession that drops the camera's pointer meanwhile.
std::shared_ptr<StreamEngine> SessionOf(CameraState& camera)
{
    StreamState& stream = camera.stream;
    if (!stream.engine)
        stream.engine = std::make_shared<StreamEngine>(StreamModelForProduct(camera.infoProduct), stream.faults);
    return stream.engine;
}

// The device file was closed or the camera left: the session's driver state goes, its record stays.
void EndSession(StreamState& stream)
{
    // With no session there is nothing to record, so closing twice or unplugging a camera that
    // never streamed is harmless.
    if (!stream.engine)
        return;
    // Appending in session order lets korvan_double_stream_requests list every session's requests
    // oldest first, then those of the running one.
    std::vector<StreamRequest> requests = stream.engine->Requests();
    stream.history.insert(stream.history.end(), requests.begin(), requests.end());
    stream.engine.reset();
}

// A scripted unplug that fired reaches the device file and sysfs entry. Needs the double's lock.
bool PropagateUnplug(CameraState& camera, StreamEngine& engine)
{
    // TakeScriptedUnplug reports a fired unplug only once, so this propagates it exactly once;
    // later calls return false.
    if (!engine.TakeScriptedUnplug())
        return false;
    Unplug(State(), camera, camera.stream.faults.replugAfterMs);
    return true;
}

// Rejects empty text and any trailing characters, so "12ms" fails. Base 0 takes decimal, 0x hex
// and leading-zero octal: "0x20" gives 32, "010" gives 8.
bool ParseNumber(const std::string& text, long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno only on overflow (ERANGE), so errno is cleared first to tell an overflow
    // from a stale value.
    errno = 0;
    *out = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

// A listed name maps to its errno constant; anything else must be a plain number, so both "EIO"
// and its numeric value are accepted.
bool ParseErrno(const std::string& text, int* out)
{
    static const std::pair<const char*, int> kNames[] = {
        {"EIO", EIO},     {"EINVAL", EINVAL}, {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"ENODEV", ENODEV},
        {"EBUSY", EBUSY}, {"EPERM", EPERM},   {"EFAULT", EFAULT}, {"EINTR", EINTR},   {"ENOSPC", ENOSPC},
    };
    for (const auto& [name, value] : kNames)
        if (text == name) {
            *out = value;
            return true;
        }
    long long number = 0;
    if (!ParseNumber(text, &number))
        return false;
    *out = static_cast<int>(number);
    return true;
}

// Only these eight streaming requests can be named in fail_ioctl; any other name fails the whole
// key.
bool ParseRequest(const std::string& text, unsigned long* out)
{
    static const std::pair<const char*, unsigned long> kRequests[] = {
        {"S_FMT", VIDIOC_S_FMT},       {"S_PARM", VIDIOC_S_PARM}, {"REQBUFS", VIDIOC_REQBUFS},
        {"QUERYBUF", VIDIOC_QUERYBUF}, {"QBUF", VIDIOC_QBUF},     {"DQBUF", VIDIOC_DQBUF},
        {"STREAMON", VIDIOC_STREAMON}, {"STREAMOFF", VIDIOC_STREAMOFF},
    };
    for (const auto& [name, value] : kRequests)
        if (text == name) {
            *out = value;
            return true;
        }
    return false;
}

// Splits on every colon, keeping empty parts: "DQBUF:EIO:3" gives three parts, "a::b" gives "a",
// "" and "b", and text without a colon gives one part.
std::vector<std::string> SplitColons(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    return parts;
}

// "never" reads as -1.
bool ParseCount(const std::string& text, long long* out)
{
    // -1 is the "disabled" value of the after-count fields, which all default to -1.
    if (text == "never") {
        *out = -1;
        return true;
    }
    return ParseNumber(text, out);
}

// Returns false for an unknown key or a malformed value; a known key with a bad value falls
// through to the last branch. It can write fields before failing (fail_ioctl stores the request
// before checking the errno), which is why configure applies it to a copy.
bool ApplyFault(StreamFaults& faults, const std::string& key, const std::string& value)
{
    long long number = 0;
    const std::vector<std::string> parts = SplitColons(value);
    if (key == "frames" && (value == "scene" || value == "pattern")) {
        faults.sceneFrames = value == "scene";
    } else if (key == "scene_seed" && ParseNumber(value, &number) && number >= 0 && number <= 0xFFFFFFFF) {
        faults.sceneSeed = static_cast<uint32_t>(number);
    } else if (key == "buffers" && ParseNumber(value, &number) && number >= 0) {
        faults.grantedBuffers = static_cast<uint32_t>(number);
    } else if (key == "frame_us" && ParseNumber(value, &number) && number >= 0) {
        faults.framePeriodUs = static_cast<uint32_t>(number);
    } else if (key == "unplug_after_frames" && ParseCount(value, &number)) {
        faults.unplugAfterFrames = static_cast<int32_t>(number);
    } else if (key == "unplug_after_ms" && ParseCount(value, &number)) {
        faults.unplugAfterMs = static_cast<int32_t>(number);
    } else if (key == "record_requests" && ParseNumber(value, &number) && (number == 0 || number == 1)) {
        faults.recordRequests = number == 1;
    } else if (key == "replug_after" && ParseCount(value, &number)) {
        faults.replugAfterMs = static_cast<int32_t>(number);
    } else if (key == "fail_ioctl" && parts.size() >= 2 && parts.size() <= 4) {
        // Omitted parts reset to 0 successes and 1 failure: "QBUF:EIO" fails the first QBUF once,
        // "QBUF:EIO:10:3" fails the 11th to 13th.
        long long after = 0;
        long long times = 1;
        if (!ParseRequest(parts[0], &faults.failRequest) || !ParseErrno(parts[1], &faults.failErrno) ||
            (parts.size() > 2 && !ParseNumber(parts[2], &after)) || (parts.size() > 3 && !ParseNumber(parts[3], &times)))
            return false;
        faults.failAfter = static_cast<uint32_t>(after);
        faults.failTimes = static_cast<uint32_t>(times);
    } else if (key == "fail_mmap" && parts.size() == 2 && ParseNumber(parts[0], &number)) {
        // "1:ENOMEM" makes mapping buffer 1 fail with ENOMEM.
        faults.failMmapIndex = static_cast<int32_t>(number);
        return ParseErrno(parts[1], &faults.failMmapErrno);
    } else if (key == "pause" && parts.size() == 2 && ParseNumber(parts[0], &number)) {
        long long ms = 0;
        if (!ParseNumber(parts[1], &ms))
            return false;
        // "5:200" pauses for 200 ms after 5 frames.
        faults.pauseAfterFrames = static_cast<int32_t>(number);
        faults.pauseMs = static_cast<uint32_t>(ms);
    } else if (key == "buffer_bytes" && ParseNumber(value, &number) && number >= 0 && number <= 0xFFFFFFFF) {
        faults.bufferBytes = static_cast<uint32_t>(number);
    } else if (key == "short_frames" && parts.size() == 2 && ParseNumber(parts[0], &number)) {
        long long count = 0;
        if (!ParseNumber(parts[1], &count))
            return false;
        faults.shortAfterFrames = static_cast<int32_t>(number);
        faults.shortFrameCount = static_cast<uint32_t>(count);
    } else if ((key == "skip_frames" || key == "stall" || key == "error_frames") && parts.size() == 2 &&
               ParseNumber(parts[0], &number) && number >= 0) {
        long long amount = 0;
        if (!ParseNumber(parts[1], &amount) || amount < 0)
            return false;
        if (key == "skip_frames") {
            faults.skipAfterFrames = static_cast<int32_t>(number);
            faults.skipCount = static_cast<uint32_t>(amount);
        } else if (key == "stall") {
            faults.stallAfterFrames = static_cast<int32_t>(number);
            faults.stallMs = static_cast<uint32_t>(amount);
        } else {
            faults.errorAfterFrames = static_cast<int32_t>(number);
            faults.errorCount = static_cast<uint32_t>(amount);
        }
    } else if (key == "signal" && parts.size() == 2 && ParseNumber(parts[0], &number)) {
        long long count = 0;
        if (!ParseNumber(parts[1], &count))
            return false;
        // First part is the signal number, second the number of times it is sent.
        faults.signalNumber = static_cast<int>(number);
        faults.signalCount = static_cast<uint32_t>(count);
    } else {
        return false;
    }
    return true;
}

// One descriptor of a poll set that belongs to a camera.
struct WatchedFd {
    nfds_t slot;
    std::shared_ptr<StreamEngine> engine; // null for a descriptor whose camera has gone
};

// Maps each descriptor of the poll set that belongs to a camera, under the double's lock; other
// descriptors are skipped. A live camera gets its session, created if needed, so polling alone
// starts one. A camera whose scripted unplug just fired is treated as gone.
std::vector<WatchedFd> WatchedCameraFds(struct pollfd* fds, nfds_t nfds)
{
    std::vector<WatchedFd> watched;
    DoubleState& state = State();
    std::lock_guard lock(state.mutex);
    for (nfds_t i = 0; i < nfds; ++i) {
        bool live = false;
        CameraState* camera = CameraForFd(state, fds[i].fd, &live);
        if (!camera)
            continue;
        std::shared_ptr<StreamEngine> engine;
        if (live) {
            engine = SessionOf(*camera);
            if (PropagateUnplug(*camera, *engine))
                engine.reset();
        }
        watched.push_back({i, std::move(engine)});
    }
    return watched;
}

// A camera descriptor's events as the driver reports them.
short CameraEvents(const WatchedFd& fd, short requested)
{
    // A gone camera reports error and hang-up whatever was requested, as a removed device does.
    return fd.engine ? fd.engine->Revents(requested) : static_cast<short>(POLLERR | POLLHUP);
}

} // namespace
} // namespace korvan_double

using namespace korvan_double;

// Once a scripted unplug has fired, ENODEV comes back as the result value and the request never
// reaches the engine.
int korvan_double_v4l2_ioctl(CameraState& camera, unsigned long request, void* arg)
{
    std::shared_ptr<StreamEngine> engine = SessionOf(camera);
    if (PropagateUnplug(camera, *engine))
        return ENODEV;
    return engine->Ioctl(request, arg);
}

void* korvan_double_v4l2_mmap(CameraState& camera, void*, size_t length, int prot, int flags, int, off_t offset)
{
    std::shared_ptr<StreamEngine> engine = SessionOf(camera);
    // Preset to ENODEV so the unplug path, which skips Mmap, still leaves an error for errno.
    int error = ENODEV;
    void* address = PropagateUnplug(camera, *engine) ? MAP_FAILED : engine->Mmap(length, prot, flags, offset, &error);
    if (address == MAP_FAILED)
        errno = error;
    return address;
}

// Returns false when UnmapCameraMapping does not take the range, leaving *result and errno
// untouched. Otherwise *result is 0 or -1, with errno set on failure.
bool korvan_double_v4l2_munmap(void* addr, size_t length, int* result)
{
    int error = 0;
    if (!UnmapCameraMapping(addr, length, &error))
        return false;
    *result = error ? -1 : 0;
    if (error)
        errno = error;
    return true;
}

// Waits on each camera's wake descriptor in place of the camera descriptor, so that signals and
// time-outs behave as they do with the kernel, then reports the driver's events.
int korvan_double_v4l2_poll(struct pollfd* fds, nfds_t nfds, int timeout)
{
    // Camera slots are then swapped for the engine's wake descriptor, or -1 for a gone camera; the
    // real poll ignores negative descriptors and leaves their revents 0.
    const std::vector<WatchedFd> watched = WatchedCameraFds(fds, nfds);
    std::vector<struct pollfd> waitSet(fds, fds + nfds);
    for (const WatchedFd& fd : watched)
        waitSet[fd.slot] = {fd.engine ? fd.engine->WaitFd() : -1, POLLIN, 0};

    using Clock = std::chrono::steady_clock;
    // With a negative timeout the deadline is never consulted.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    for (;;) {
        int ready = 0;
        for (const WatchedFd& fd : watched)
            ready += CameraEvents(fd, fds[fd.slot].events) != 0 ? 1 : 0;
        int remaining = 0;
        // If a camera already has events the real poll only samples the other descriptors with a
        // zero wait. Rounding up keeps 0.3 ms left from becoming a zero wait that would spin until
        // the deadline: 100 ms timeout, 40 ms gone, waits 60 ms.
        if (ready == 0)
            remaining = timeout < 0 ? -1
                                    : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                           std::max(deadline - Clock::now(), Clock::duration::zero()))
                                                           .count());

        // Registering the polling thread lets the engine aim its scripted signals at it while it
        // waits.
        for (const WatchedFd& fd : watched)
            if (fd.engine)
                fd.engine->BeginWait(pthread_self());
        const int result = Real().poll(waitSet.data(), nfds, remaining);
        // Saved at once because EndWait and the loop may change errno; EndWait is told whether the
        // wait ended with EINTR, which it counts as an interrupted poll.
        const int waitError = errno;
        for (const WatchedFd& fd : watched)
            if (fd.engine)
                fd.engine->EndWait(result < 0 && waitError == EINTR);
        if (result < 0) {
            errno = waitError;
            return result;
        }

        // A scripted unplug may have fired meanwhile: let it reach the device file first.
        for (const WatchedFd& fd : watched)
            if (fd.engine && fd.engine->Revents(0) & POLLHUP) {
                // PropagateUnplug needs the double's lock, taken only here and only for a hung-up
                // engine.
                DoubleState& state = State();
                std::lock_guard lock(state.mutex);
                bool live = false;
                if (CameraState* camera = CameraForFd(state, fds[fd.slot].fd, &live); camera && live)
                    PropagateUnplug(*camera, *fd.engine);
            }

        // Non-camera slots keep what the real poll reported; camera slots are overwritten with the
        // driver's events, not the wake descriptor's.
        int count = 0;
        for (nfds_t i = 0; i < nfds; ++i)
            fds[i].revents = waitSet[i].revents;
        for (const WatchedFd& fd : watched)
            fds[fd.slot].revents = CameraEvents(fd, fds[fd.slot].events);
        for (nfds_t i = 0; i < nfds; ++i)
            count += fds[i].revents != 0 ? 1 : 0;
        // A wake with no requested camera event loops back and waits for what is left of the
        // timeout.
        if (count > 0 || (timeout >= 0 && Clock::now() >= deadline))
            return count;
    }
}

void korvan_double_v4l2_close(CameraState& camera, int)
{
    if (camera.openFds > 1)
        return; // the driver keeps its state while another descriptor is open
    // Propagates a fired scripted unplug before the session is dropped, so it still reaches the
    // device file.
    if (camera.stream.engine)
        PropagateUnplug(camera, *camera.stream.engine);
    EndSession(camera.stream);
}

void korvan_double_v4l2_unplugged(CameraState& camera)
{
    // The engine is marked unplugged before the camera drops its pointer, so a poll or call still
    // holding the engine sees it gone.
    if (camera.stream.engine)
        camera.stream.engine->Unplug();
    EndSession(camera.stream);
}

bool korvan_double_v4l2_configure(CameraState& camera, const std::string& key, const std::string& value)
{
    // Each key changes its own fields only, so faults the running session already used up stay used.
    StreamFaults updated = camera.stream.faults;
    if (!ApplyFault(updated, key, value))
        return false;
    camera.stream.faults = updated;
    // The running session gets the same key applied to its own current faults, not to the stored
    // ones, so counters it has consumed stay consumed. The result is ignored because the value has
    // already parsed once.
    if (camera.stream.engine) {
        StreamFaults running = camera.stream.engine->Faults();
        ApplyFault(running, key, value);
        camera.stream.engine->SetFaults(running);
    }
    return true;
}

extern "C" {

KORVAN_DOUBLE_EXPORT int korvan_double_stream_stats(int camera, korvan_double::StreamStats* out)
{
    DoubleState& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.cameras.find(camera);
    // -1 for an unknown camera or a null out; a camera without a session reports all-zero stats.
    if (it == state.cameras.end() || !out)
        return -1;
    *out = it->second.stream.engine ? it->second.stream.engine->Stats() : StreamStats{};
    return 0;
}

KORVAN_DOUBLE_EXPORT size_t korvan_double_stream_requests(int camera, korvan_double::StreamRequest* out, size_t capacity)
{
    DoubleState& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.cameras.find(camera);
    if (it == state.cameras.end())
        return 0;
    // History first, then the running session. The full count is returned even beyond capacity, so
    // a caller can size its buffer: 7 requests and capacity 4 copy 4 and return 7.
    std::vector<StreamRequest> requests = it->second.stream.history;
    if (it->second.stream.engine) {
        std::vector<StreamRequest> current = it->second.stream.engine->Requests();
        requests.insert(requests.end(), current.begin(), current.end());
    }
    for (size_t i = 0; i < requests.size() && i < capacity; ++i)
        out[i] = requests[i];
    return requests.size();
}

KORVAN_DOUBLE_EXPORT void korvan_double_stream_clear_requests(int camera)
{
    DoubleState& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.cameras.find(camera);
    if (it == state.cameras.end())
        return;
    // Clears both the ended sessions' record and the running session's.
    it->second.stream.history.clear();
    if (it->second.stream.engine)
        it->second.stream.engine->ClearRequests();
}

KORVAN_DOUBLE_EXPORT size_t korvan_double_stream_mappings(void)
{
    return LiveMappings();
}

} // extern "C"
