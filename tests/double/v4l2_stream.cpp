// Video4Linux2 side of the camera double: until streaming is modelled, a camera knows no video request.
#include "double/double_internal.h"

#include <cerrno>
#include <sys/mman.h>

int korvan_double_v4l2_ioctl(korvan_double::CameraState&, unsigned long, void*)
{
    return ENOTTY;
}

void* korvan_double_v4l2_mmap(korvan_double::CameraState&, void*, size_t, int, int, int, off_t)
{
    errno = ENODEV;
    return MAP_FAILED;
}

bool korvan_double_v4l2_munmap(void*, size_t, int*)
{
    return false;
}

int korvan_double_v4l2_poll(struct pollfd* fds, nfds_t nfds, int timeout)
{
    return korvan_double::Real().poll(fds, nfds, timeout);
}

void korvan_double_v4l2_close(korvan_double::CameraState&, int) {}

void korvan_double_v4l2_unplugged(korvan_double::CameraState&) {}

bool korvan_double_v4l2_configure(korvan_double::CameraState&, const std::string&, const std::string&)
{
    return false;
}
