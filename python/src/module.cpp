// The korvan extension module: the kit's cameras, frames and recordings from Python, with numpy.
#include "source.h"

namespace py = pybind11;

namespace korvan::python {
void RegisterCamera(py::module_& module);
void RegisterRecording(py::module_& module);
void RegisterMeasure(py::module_& module);
} // namespace korvan::python

PYBIND11_MODULE(korvan, module)
{
    using namespace korvan::python;
    module.doc() = R"(USB thermal cameras and their recordings, with numpy.

    korvan.cameras()                  the cameras plugged in (CameraInfo: path, serial, ...)
    with korvan.open() as cam:        the first camera (or path=..., serial=...)
        for frame in cam.frames():    frames from a bounded queue filled on the capture thread
            frame.kelvin              float32 height x width; .celsius, .centikelvin, .raw
        cam.latest()                  the newest frame, older ones dropped (cam.dropped counts them)
        with cam.record("x.kri"): ... records while streaming
    with korvan.open_recording("x.kri") as rec:
        rec[0], rec[-1], rec[10:20], len(rec), rec.seek(5.0), next(rec), rec.read()

Failures raise korvan.Error (or a subclass) carrying the library's status code.)";
    module.attr("__version__") = [] {
        const unsigned int v = KrLib_GetLibVersion();
        return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
    }();
    // numpy is imported now rather than by the first frame, which would then take a second longer.
    py::module_::import("numpy");
    RegisterErrors(module);
    RegisterFrame(module);
    RegisterSource(module);
    RegisterCamera(module);
    RegisterRecording(module);
    RegisterMeasure(module);
}
