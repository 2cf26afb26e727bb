// The shared device core of the binding.
#include "device.h"

namespace korvan::python {

namespace {
constexpr unsigned int kModeTable = 1;
}

// Members initialise in declaration order, width_ and height_ before frameBytes_, so the byte
// count can use them: two bytes per word including footer lines, e.g. 160 x 120 with 2 footer
// lines gives 2*160*122 = 39040.
Device::Device(_KrDev* handle)
    : handle_(handle), width_(KrLib_GetFrameWidth(handle)), height_(KrLib_GetFrameHeight(handle)),
      frameBytes_(2u * width_ * (height_ + KrLib_GetFooterLines(handle)))
{
}

Device::~Device()
{
    if (handle_)
        KrLib_Release(handle_);
}

void Device::Close()
{
    // The GIL is released before the lock is taken, in the same order as Call.
    pybind11::gil_scoped_release released;
    std::lock_guard lock(mutex_);
    if (handle_)
        KrLib_Release(handle_);
    handle_ = nullptr;
    openFrame_ = 0;
}

bool Device::closed()
{
    std::lock_guard lock(mutex_);
    return handle_ == nullptr;
}

_KrDev* Device::Open()
{
    if (!handle_)
        throw StatusError{KR_STATUS_INVALID_STATE, "the camera or recording is closed"};
    return handle_;
}

unsigned int Device::DecodeTable(_KrDev* handle, uint64_t id, uint8_t* raw, uint16_t* table, int* resolution)
{
    // A table decode always starts afresh: any decode left open is finished first.
    if (openFrame_ != 0)
        KrLib_FinishDecode(handle);
    openFrame_ = 0;
    const unsigned int status = KrLib_Decode(handle, raw, table, tableBytes(), 0, kModeTable);
    *resolution = KrLib_GetLastTempResolution(handle);
    // A failed conversion leaves nothing open; mode 0 of such a frame still works.
    openFrame_ = status == KR_STATUS_OK ? id : 0;
    return status;
}

unsigned int Device::DecodeOutput(_KrDev* handle, uint64_t id, uint8_t* raw, void* out, unsigned int size,
                                  unsigned int mode)
{
    // Another frame's open decode is finished, so this Decode works from this raw frame.
    if (openFrame_ != id) {
        if (openFrame_ != 0)
            KrLib_FinishDecode(handle);
        openFrame_ = id;
    }
    const unsigned int status = KrLib_Decode(handle, raw, out, size, 0, mode);
    // A failed image mode closes the decode; a failed raw read (mode 0) leaves it open.
    if (status != KR_STATUS_OK && mode != 0) {
        KrLib_FinishDecode(handle);
        openFrame_ = 0;
    }
    return status;
}

} // namespace korvan::python
