// korvan.Frame: one frame of a camera or a recording, decoded once into its temperature table.
#ifndef KORVAN_PYTHON_FRAME_H
#define KORVAN_PYTHON_FRAME_H

#include "device.h"

#include <pybind11/numpy.h>

#include <optional>
#include <vector>

namespace korvan::python {

// When a frame was taken: recordings carry the local wall-clock time of the recording machine and the
// offset from the recording's start; camera frames the host's clock when they arrived.
struct FrameTime {
    uint64_t number = 0;
    double offsetSeconds = 0;
    std::optional<DateTime> recorded; // recordings
    int64_t hostTimeNs = 0;           // camera frames
};

class Frame {
public:
    // Decodes `raw` (frameBytes of the device) into the frame's table; the GIL is held on entry.
    Frame(DevicePtr device, std::vector<uint8_t> raw, const FrameTime& time);

    pybind11::array centikelvin();
    pybind11::array kelvin();
    pybind11::array celsius();
    pybind11::array table() const; // words of 1/resolution K, as the library made them
    pybind11::array raw();
    pybind11::array image(const std::string& mode, const std::optional<std::string>& gain, bool alpha, bool magnify,
                          const std::string& order);
    pybind11::object telemetry();
    pybind11::object time() const;

    uint64_t number() const { return time_.number; }
    double offset() const { return time_.offsetSeconds; }
    int resolution() const { return resolution_; }
    bool hasTable() const { return tableStatus_ == KR_STATUS_OK; }
    unsigned int width() const { return device_->width(); }
    unsigned int height() const { return device_->height(); }
    const uint16_t* tableWords() const; // raises when the frame has no table

private:
    void RequireTable() const;
    pybind11::array ReadOnly(pybind11::array array) const;

    DevicePtr device_;
    uint64_t id_;
    std::vector<uint8_t> raw_;
    FrameTime time_;
    pybind11::array_t<uint16_t> table_;
    int resolution_ = 0;
    unsigned int tableStatus_ = KR_STATUS_OK;
    const unsigned char* telemetryBlock_ = nullptr; // within raw_, null when the frame has none
    pybind11::object kelvin_;
    pybind11::object telemetry_;
};

// A naive datetime of a library time stamp.
pybind11::object DateTimeObject(const DateTime& t);

// 0, 1, 2 for 'manual', 'histogram', 'linear'; StatusError 21 otherwise.
unsigned int GainDigit(const std::string& gain);

void RegisterFrame(pybind11::module_& module);

} // namespace korvan::python

#endif // KORVAN_PYTHON_FRAME_H
