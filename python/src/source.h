// korvan.Source: what a Camera and a Recording share: identity and decoding settings.
#ifndef KORVAN_PYTHON_SOURCE_H
#define KORVAN_PYTHON_SOURCE_H

#include "frame.h"

#include <string>

namespace korvan::python {

class Source {
public:
    explicit Source(_KrDev* handle) : device_(std::make_shared<Device>(handle)) {}
    virtual ~Source() = default;
    virtual void Close() { device_->Close(); }

    const DevicePtr& device() const { return device_; }

protected:
    DevicePtr device_;
};

// The identity of an open camera or recording, and of a listed camera.
struct CameraInfo {
    std::string path;
    std::string name;
    unsigned int vendorId = 0;
    unsigned int productId = 0;
    std::string serial;      // "WWWW-WWWW-WWWW-WWWW", the four serial words in hexadecimal
    uint64_t serialNumber = 0;
    std::string firmware;    // "major.minor"
    unsigned int width = 0;
    unsigned int height = 0;
};

CameraInfo ReadCameraInfo(_KrDev* handle); // no lock needed beyond the caller's

void RegisterSource(pybind11::module_& module);

} // namespace korvan::python

#endif // KORVAN_PYTHON_SOURCE_H
