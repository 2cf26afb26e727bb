// What a Camera, a Recording and their Frames share: the library handle, the lock that serialises the
// binding's calls on it, and the one decode that is open on it.
#ifndef KORVAN_PYTHON_DEVICE_H
#define KORVAN_PYTHON_DEVICE_H

#include "status_error.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace korvan::python {

class Device {
public:
    // Takes ownership of the handle.
    explicit Device(_KrDev* handle);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Releases the handle (joining its capture or player thread); later calls raise status 22.
    void Close();
    bool closed();

    // Runs f(handle) under the device lock, the GIL released. Every library call of the binding on
    // the handle goes through here; f must not touch Python objects.
    template <class F>
    auto Call(F&& f) -> decltype(f(static_cast<_KrDev*>(nullptr)))
    {
        pybind11::gil_scoped_release released;
        std::lock_guard lock(mutex_);
        return f(Open());
    }

    // Decodes a raw frame into its table (width x height words of 1/resolution K) and keeps the
    // decode open for frame `id`, so that further outputs of it come from the same table. Answers the
    // status of the decode (22 when the frame gives no table, e.g. before a type A camera's first
    // FFC) and the resolution. Lock held.
    unsigned int DecodeTable(_KrDev* handle, uint64_t id, uint8_t* raw, uint16_t* table, int* resolution);
    // Writes output `mode` of frame `id` into out; a frame whose decode is no longer open is decoded
    // again first, with the settings in force now. Lock held.
    unsigned int DecodeOutput(_KrDev* handle, uint64_t id, uint8_t* raw, void* out, unsigned int size,
                              unsigned int mode);

    uint64_t NextFrameId() { return nextFrameId_++; } // lock held

    unsigned int width() const { return width_; }
    unsigned int height() const { return height_; }
    unsigned int frameBytes() const { return frameBytes_; }
    unsigned int tableBytes() const { return 2 * width_ * height_; }

    // The gain digit of image modes (0 manual, 1 histogram, 2 linear) when an image asks for none.
    unsigned int gain() const { return gain_.load(); }
    void setGain(unsigned int digit) { gain_.store(digit); }

private:
    _KrDev* Open(); // the handle, or StatusError 22 once closed

    std::mutex mutex_;
    _KrDev* handle_;
    uint64_t openFrame_ = 0; // the frame whose decode is open, 0 for none
    uint64_t nextFrameId_ = 1;
    unsigned int width_;
    unsigned int height_;
    unsigned int frameBytes_;
    std::atomic<unsigned int> gain_{1};
};

using DevicePtr = std::shared_ptr<Device>;

} // namespace korvan::python

#endif // KORVAN_PYTHON_DEVICE_H
