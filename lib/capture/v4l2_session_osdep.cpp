// The Video4Linux2 halves of capture: streaming set-up and tear-down, the buffer table, the hook.
#include "capture/capture_thread.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr uint32_t kRequestedBuffers = 2;

int DeviceIoctl(_KrDev* handle, unsigned long request, void* arg)
{
    return KrLib_Priv_ioctl(handle->deviceFd.get(), request, arg);
}

// Unmaps the first n entries of the table, then asks the driver to free its buffers.
void ReleaseCaptureBuffers(_KrDev* handle, KrCaptureBuffer* table, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        munmap(table[i].address, table[i].length);
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    DeviceIoctl(handle, VIDIOC_REQBUFS, &request); // nothing more to undo if this fails
}

// Undoes a start that had mapped `mapped` buffers of `table`, and passes the status through.
unsigned int AbandonStart(_KrDev* handle, KrCaptureBuffer* table, uint32_t mapped, unsigned int status)
{
    ReleaseCaptureBuffers(handle, table, mapped);
    std::free(table);
    return status;
}

unsigned int SetFormat(_KrDev* handle)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = handle->width;
    format.fmt.pix.height = handle->height + handle->extraLines;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    if (const int error = DeviceIoctl(handle, VIDIOC_S_FMT, &format))
        return KrLib_Priv_HostErrorToStatus(handle, error);
    // The driver answers with what it set; a different geometry or a smaller image would not hold
    // the camera's frame.
    const v4l2_pix_format& granted = format.fmt.pix;
    if (granted.width != handle->width || granted.height != handle->height + handle->extraLines ||
        granted.pixelformat != V4L2_PIX_FMT_YUYV || (granted.sizeimage != 0 && granted.sizeimage < handle->frameBytes))
        return KrLib_Priv_HostErrorToStatus(handle, ENOBUFS);
    return KR_STATUS_OK;
}

unsigned int SetFrameInterval(_KrDev* handle)
{
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Time per frame is the inverse of the frame rate.
    parameters.parm.capture.timeperframe.numerator = handle->frameRateDenominator;
    parameters.parm.capture.timeperframe.denominator = handle->frameRateNumerator;
    return KrLib_Priv_HostErrorToStatus(handle, DeviceIoctl(handle, VIDIOC_S_PARM, &parameters));
}

// Maps every granted buffer into the table; returns the status and how many were mapped.
unsigned int MapBuffers(_KrDev* handle, KrCaptureBuffer* table, uint32_t count, uint32_t* mapped)
{
    for (*mapped = 0; *mapped < count; ++*mapped) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = *mapped;
        if (const int error = DeviceIoctl(handle, VIDIOC_QUERYBUF, &buffer))
            return KrLib_Priv_HostErrorToStatus(handle, error);
        // The decode reads frameBytes from every buffer: a shorter one would be read past its end.
        if (buffer.length < handle->frameBytes)
            return KrLib_Priv_HostErrorToStatus(handle, ENOBUFS);
        errno = 0;
        void* address = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, handle->deviceFd.get(),
                             buffer.m.offset);
        if (address == MAP_FAILED)
            return KrLib_Priv_HostErrorToStatus(handle, errno);
        table[*mapped] = {address, buffer.length};
    }
    return KR_STATUS_OK;
}

unsigned int QueueBuffers(_KrDev* handle, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (const int error = DeviceIoctl(handle, VIDIOC_QBUF, &buffer))
            return KrLib_Priv_HostErrorToStatus(handle, error);
    }
    return KR_STATUS_OK;
}

} // namespace

extern "C" unsigned int KrLib_Priv_OsDepCaptureSetup(_KrDev* handle, unsigned int, KrFrameCallback callback,
                                                     void* userData)
{
    handle->captureCallback = callback;
    handle->captureUserData = userData;
    return KR_STATUS_OK;
}

extern "C" void KrLib_Priv_OsDepCaptureRelease(_KrDev* handle)
{
    handle->captureCallback = nullptr;
    handle->captureUserData = nullptr;
}

extern "C" unsigned int KrLib_Priv_OsDepObserverStart(_KrDev*)
{
    return KR_STATUS_OK; // Linux needs no device observer around streaming
}

extern "C" void KrLib_Priv_OsDepObserverStop(_KrDev*) {}

extern "C" void KrLib_Priv_OsDepSetPreProc(_KrDev* handle, KrPreProcHook hook)
{
    handle->preProcHook.store(hook);
}

extern "C" unsigned int KrLib_Priv_OsDepCaptureStart(_KrDev* handle)
{
    if (unsigned int status = SetFormat(handle))
        return status;
    if (unsigned int status = SetFrameInterval(handle))
        return status;

    v4l2_requestbuffers request{};
    request.count = kRequestedBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (const int error = DeviceIoctl(handle, VIDIOC_REQBUFS, &request))
        return KrLib_Priv_HostErrorToStatus(handle, error);
    const uint32_t count = request.count;
    // Too few buffers, or no table: give the driver's buffers back too, so nothing is left behind.
    if (count < kRequestedBuffers)
        return AbandonStart(handle, nullptr, 0, KR_STATUS_NO_MEMORY);
    auto* table = static_cast<KrCaptureBuffer*>(std::calloc(count, sizeof(KrCaptureBuffer)));
    if (!table)
        return AbandonStart(handle, nullptr, 0, KR_STATUS_NO_MEMORY);

    uint32_t mapped = 0;
    if (unsigned int status = MapBuffers(handle, table, count, &mapped))
        return AbandonStart(handle, table, mapped, status);
    if (unsigned int status = QueueBuffers(handle, count))
        return AbandonStart(handle, table, count, status);
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int error = DeviceIoctl(handle, VIDIOC_STREAMON, &type))
        return AbandonStart(handle, table, count, KrLib_Priv_HostErrorToStatus(handle, error));

    handle->captureBuffers = table;
    handle->captureBufferCount = count;
    if (!korvan::StartCaptureThread(handle)) {
        handle->captureBuffers = nullptr;
        handle->captureBufferCount = 0;
        DeviceIoctl(handle, VIDIOC_STREAMOFF, &type);
        return AbandonStart(handle, table, count, KR_STATUS_NO_MEMORY);
    }
    return KR_STATUS_OK;
}

extern "C" unsigned int KrLib_Priv_OsDepCaptureStop(_KrDev* handle)
{
    if (!handle->captureBuffers)
        return KR_STATUS_OK;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    DeviceIoctl(handle, VIDIOC_STREAMOFF, &type); // the thread ends either way
    korvan::JoinCaptureThread(handle);
    // Every buffer that start mapped, however many the driver granted.
    ReleaseCaptureBuffers(handle, handle->captureBuffers, handle->captureBufferCount);
    std::free(handle->captureBuffers);
    handle->captureBuffers = nullptr;
    handle->captureBufferCount = 0;
    return KR_STATUS_OK;
}
