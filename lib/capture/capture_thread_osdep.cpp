// The capture thread: waits for filled buffers, hands each frame to the hook and the callback, gives
// the buffer back, and is the library's only detector of a lost camera.
#include "capture/capture_thread.h"

#include "capture/capture_session.h"
#include "capture/frame_loss.h"
#include "core/telemetry.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <poll.h>

namespace korvan {
namespace {

constexpr int kFrameWaitMs = 500;
constexpr long kRetryPauseNs = 10'000; // after an interrupted wait or an empty dequeue

// What the thread needs besides the handle, fixed when it starts: the caller's thread may set up
// capture again while frames flow, so the thread never reads the callback fields of the record.
struct CaptureThreadArgs {
    _KrDev* handle;
    KrFrameCallback callback;
    void* userData;
};

void PauseBeforeRetry()
{
    timespec pause{0, kRetryPauseNs};
    nanosleep(&pause, nullptr);
}

double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A buffer is whole when the driver reports no error and filled at least one frame.
bool IsWholeFrame(const _KrDev* handle, const v4l2_buffer& descriptor)
{
    return (descriptor.flags & V4L2_BUF_FLAG_ERROR) == 0 && descriptor.bytesused >= handle->frameBytes;
}

// The thread's loop. Returns true when it ended because the session is being stopped, false when the
// camera stopped delivering in an orderly way.
bool DeliverFrames(const CaptureThreadArgs& args)
{
    _KrDev* const handle = args.handle;
    const int fd = handle->deviceFd.get();
    const KrCaptureBuffer* const buffers = handle->captureBuffers;
    const uint32_t bufferCount = handle->captureBufferCount;

    // The dequeue fills in the index; the re-queue hands the same descriptor back unchanged.
    v4l2_buffer descriptor{};
    descriptor.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    descriptor.memory = V4L2_MEMORY_MMAP;

    const double frameIntervalMs = handle->frameRateNumerator == 0
                                       ? 0.0
                                       : 1000.0 * handle->frameRateDenominator / handle->frameRateNumerator;
    FrameLossTracker loss(handle->frameLoss, frameIntervalMs);
    double callbackMs = 0;

    for (;;) {
        if (!SessionDelivering(handle))
            return true;

        errno = 0;
        pollfd waitFor{fd, POLLIN | POLLERR, 0};
        const int ready = poll(&waitFor, 1, kFrameWaitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                PauseBeforeRetry();
                continue;
            }
            return false;
        }
        if (ready == 0)
            continue;
        if ((waitFor.revents & POLLIN) == 0)
            return false;

        const int dequeueError = KrLib_Priv_ioctl(fd, VIDIOC_DQBUF, &descriptor);
        if (dequeueError == EAGAIN) {
            PauseBeforeRetry();
            continue;
        }
        if (dequeueError != 0 || descriptor.index >= bufferCount)
            return false;

        // A frame the driver filled only in part holds stale bytes after bytesused: never decode it.
        if (descriptor.bytesused < handle->frameBytes) {
            loss.DriverFailed(descriptor.sequence);
            if (KrLib_Priv_ioctl(fd, VIDIOC_QBUF, &descriptor) != 0)
                return false;
            continue;
        }
        unsigned char* const frame = static_cast<unsigned char*>(buffers[descriptor.index].address);
        const auto length = static_cast<unsigned int>(buffers[descriptor.index].length);
        if (!IsWholeFrame(handle, descriptor) || length < handle->frameBytes) {
            loss.DriverFailed(descriptor.sequence); // never handed on: its pixels cannot be trusted
        } else {
            loss.Delivered(descriptor.sequence, Telemetry(frame + handle->imageBytes).time(), callbackMs);
            const double callbackStart = MonotonicMs();
            if (KrPreProcHook hook = handle->preProcHook.load())
                hook(handle, frame, length);
            if (args.callback)
                args.callback(handle, frame, length, args.userData);
            callbackMs = MonotonicMs() - callbackStart;
        }

        if (KrLib_Priv_ioctl(fd, VIDIOC_QBUF, &descriptor) != 0)
            return false;
    }
}

void* CaptureThreadProc(void* argument)
{
    const std::unique_ptr<CaptureThreadArgs> args(static_cast<CaptureThreadArgs*>(argument));
    if (DeliverFrames(*args))
        return nullptr;
    // Turning streaming off during a stop ends the wait with an error event too; that is no loss.
    _KrDev* const handle = args->handle;
    if (!MarkSessionLost(handle))
        return nullptr;
    handle->ready.store(0);
    handle->disconnected.store(1);
    return nullptr;
}

} // namespace

bool StartCaptureThread(_KrDev* handle)
{
    handle->frameLoss.Reset();
    std::unique_ptr<CaptureThreadArgs> args(
        new (std::nothrow) CaptureThreadArgs{handle, handle->captureCallback, handle->captureUserData});
    if (!args)
        return false;
    if (pthread_create(&handle->captureThread, nullptr, CaptureThreadProc, args.get()) != 0)
        return false;
    args.release(); // the thread owns it now
    handle->captureThreadStarted = 1;
    return true;
}

void JoinCaptureThread(_KrDev* handle)
{
    if (!handle->captureThreadStarted)
        return;
    pthread_join(handle->captureThread, nullptr);
    handle->captureThreadStarted = 0;
}

} // namespace korvan
