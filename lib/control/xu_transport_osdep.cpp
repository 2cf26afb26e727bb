// The extension-unit query on Linux: UVCIOC_CTRL_QUERY on the device file, retried when a signal
// interrupts it.
#include "control/xu_selectors.h"
#include "core/internal.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

int XuQuery(_KrDev* handle, uint8_t query, unsigned char selector, unsigned short size, void* data)
{
    uvc_xu_control_query request{};
    request.unit = korvan::kXuUnit;
    request.selector = selector;
    request.query = query;
    request.size = size;
    request.data = static_cast<__u8*>(data);
    return KrLib_Priv_ioctl(handle->deviceFd.get(), UVCIOC_CTRL_QUERY, &request);
}

} // namespace

extern "C" {

int KrLib_Priv_ioctl(int fd, unsigned long request, void* arg)
{
    for (;;) {
        errno = 0;
        if (ioctl(fd, request, arg) != -1)
            return 0;
        if (errno != EINTR)
            return errno != 0 ? errno : EIO; // a failure must never read as success
    }
}

int KrLib_Priv_OsDepXuSetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data)
{
    return XuQuery(handle, UVC_SET_CUR, selector, size, data);
}

int KrLib_Priv_OsDepXuGetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data)
{
    return XuQuery(handle, UVC_GET_CUR, selector, size, data);
}

} // extern "C"
