// korvan.cameras(), korvan.open() and korvan.Camera: streaming through the bounded frame queue,
// recording, sensor commands and the configuration word.
#include "frame_queue.h"
#include "source.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <strings.h>

#include <limits>

namespace py = pybind11;

namespace korvan::python {

namespace {

// How often a wait for frames looks for Ctrl-C, an unplugged camera and its time-out.
constexpr unsigned int kWaitSliceMs = 50;
constexpr size_t kDefaultQueue = 8;

// Runs on the capture thread: copies the frame into the queue. Never touches Python.
void OnFrame(_KrDev*, unsigned char* frame, unsigned int length, void* queue)
{
    // The user pointer is the raw FrameQueue pointer that Start registered with
    // KrLib_CaptureSetup, while Start keeps the owning shared_ptr in queue_.
    static_cast<FrameQueue*>(queue)->Push(frame, length);
}

// The handles the library lists now; the caller releases them.
std::vector<_KrDev*> ListHandles()
{
    _KrDev** list = nullptr;
    unsigned int count = 0, hostError = 0;
    const unsigned int status = KrLib_GetDevices(&list, &count, &hostError);
    // No camera plugged in gives an empty list rather than an error; any other failure raises with
    // the host error code attached to the StatusError.
    if (status == KR_STATUS_DEVICE_NOT_FOUND)
        return {};
    if (status != KR_STATUS_OK) {
        StatusError error{status, "listing the cameras"};
        error.hostError = hostError;
        throw error;
    }
    // The handles are copied out so the library's array can be released at once; each handle in it
    // still needs KrLib_Release from the caller.
    std::vector<_KrDev*> handles(list, list + count);
    KrLib_ReleaseArray(list);
    return handles;
}

bool SerialMatches(_KrDev* handle, const py::object& serial)
{
    // Callers run with the GIL released (OpenCamera's block), and casting the py::object serial
    // needs it.
    py::gil_scoped_acquire held;
    const CameraInfo info = ReadCameraInfo(handle);
    // An int is compared with serial_number; CheckSerialArgument has already limited it to
    // 0..2**64 - 1, so cast<uint64_t> fits. Any other serial reaching here is a str, matched
    // against the text form without regard to case.
    if (py::isinstance<py::int_>(serial))
        return serial.cast<uint64_t>() == info.serialNumber;
    return strcasecmp(serial.cast<std::string>().c_str(), info.serial.c_str()) == 0;
}

} // namespace

// A non-null queue_ is the streaming state: Start creates it and Stop drops it. dropped() adds the
// drops of queues already replaced or stopped, so it keeps counting across restarts, while
// received() starts again at zero with each new queue.
class Camera : public Source {
public:
    explicit Camera(_KrDev* handle) : Source(handle) {}
    // The capture thread writes into the queue: it stops before the queue goes.
    ~Camera() override
    {
        // A destructor must not throw, so a failing capture stop here is swallowed.
        try {
            Stop();
        } catch (...) {
        }
    }

    void Close() override
    {
        // Capture is stopped while the handle is still open; Source::Close releases the handle
        // afterwards.
        Stop();
        Source::Close();
    }

    // Starts streaming into a queue of maxQueue frames (a running capture with another queue size
    // is restarted with the new one).
    void Start(size_t maxQueue)
    {
        // Checked before anything is stopped, so a bad size leaves a running capture untouched.
        if (maxQueue < 1)
            throw StatusError{KR_STATUS_INVALID_VALUE, "max_queue must be at least 1"};
        // The same size while streaming is a no-op: the running queue and the frames still in it
        // are kept, so calling frames() again loses nothing.
        if (queue_ && queue_->capacity() == maxQueue)
            return;
        // Built before the library call because its raw pointer becomes the callback's user data;
        // the old queue stays in queue_ until the new capture has started.
        auto queue = std::make_shared<FrameQueue>(maxQueue, device_->frameBytes());
        device_->Call([&](_KrDev* h) {
            // A running capture is stopped first so that setup can register the new queue in its
            // place.
            if (queue_)
                KrLib_CaptureStop(h);
            Check(KrLib_CaptureSetup(h, 0, OnFrame, queue.get()), "setting up capture", h);
            Check(KrLib_CaptureStart(h), "starting capture", h);
            return 0;
        });
        // The outgoing queue's drops are banked before it is replaced, e.g. droppedBefore_ 2 plus
        // 5 dropped by the old queue gives 7.
        droppedBefore_ += queue_ ? queue_->dropped() : 0;
        queue_ = std::move(queue);
        // Reset on every start or restart, so Frame.offset counts from the latest one.
        startNs_ = RealtimeNs();
    }

    void Stop()
    {
        // Stopping a camera that is not streaming does nothing.
        if (!queue_)
            return;
        // Call would raise on a closed device, so the library stop is skipped then; the queue is
        // still dropped below.
        if (!device_->closed())
            device_->Call([](_KrDev* h) { return KrLib_CaptureStop(h); });
        // The queue's drops move into the running total before the queue and its unread frames are
        // let go.
        droppedBefore_ += queue_->dropped();
        queue_.reset();
    }

    // The next frame from the queue (or the newest, dropping the older ones); waits with the GIL
    // released, in slices, so that Ctrl-C and an unplugged camera end the wait.
    std::shared_ptr<Frame> Next(std::optional<double> timeout, bool newest)
    {
        if (!queue_)
            Start(kDefaultQueue);
        // This local reference keeps the queue alive through the unlocked wait even if another
        // thread restarts or stops streaming and replaces queue_.
        std::shared_ptr<FrameQueue> queue = queue_;
        QueuedFrame got;
        // Pop copies into got.bytes, which is sized to one whole raw frame, image plus footer
        // lines.
        got.bytes.resize(queue->frameBytes());
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            // Each wait slice is at most 50 ms; with a time-out the last one is cut to the time
            // left. Example: timeout 0.12 s with 0.1 s gone leaves 0.02 s, a 20 ms slice; once the
            // time is up the clamp makes it 0.
            unsigned int slice = kWaitSliceMs;
            if (timeout) {
                const double left = *timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                slice = static_cast<unsigned int>(std::clamp(left * 1000.0, 0.0, static_cast<double>(kWaitSliceMs)));
            }
            bool have = false;
            {
                py::gil_scoped_release released;
                // The GIL is released only around Pop, so other Python threads keep running while
                // this one waits.
                have = queue->Pop(got, slice, newest);
            }
            if (have)
                break;
            // Between slices, with the GIL held again, a pending KeyboardInterrupt or other
            // exception raised by a signal handler ends the wait.
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            // Polled each slice so that a vanished camera ends the wait rather than leaving it to
            // the time-out; on a closed device this Call raises status 22 instead.
            if (device_->Call([](_KrDev* h) { return KrLib_GetDisconnected(h); }))
                throw StatusError{KR_STATUS_DEVICE_NOT_READY, "the camera was unplugged"};
            // Checked last, so even timeout 0 gets one Pop and its signal and unplug checks before
            // korvan.Timeout is raised.
            if (timeout && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= *timeout)
                throw StatusError{kStatusTimeout, "waiting for a frame"};
        }
        FrameTime time;
        time.number = got.number;
        time.hostTimeNs = got.hostTimeNs;
        // Host times are in nanoseconds, e.g. a frame that arrives 1.5e9 ns after startNs_ gets an
        // offset of 1.5 s.
        time.offsetSeconds = static_cast<double>(got.hostTimeNs - startNs_) / 1e9;
        return std::make_shared<Frame>(device_, std::move(got.bytes), time);
    }

    // Includes the drops of earlier queues; received() counts only the current queue and is 0 when
    // not streaming.
    uint64_t dropped() const { return droppedBefore_ + (queue_ ? queue_->dropped() : 0); }
    uint64_t received() const { return queue_ ? queue_->received() : 0; }
    bool streaming() const { return queue_ != nullptr; }

private:
    std::shared_ptr<FrameQueue> queue_;
    uint64_t droppedBefore_ = 0;
    int64_t startNs_ = 0;
};

// The iterator of Camera.frames().
class FrameIterator {
public:
    // Holding a shared_ptr keeps the camera alive for as long as the iterator is.
    FrameIterator(std::shared_ptr<Camera> camera, std::optional<double> timeout)
        : camera_(std::move(camera)), timeout_(timeout)
    {
    }
    // Never raises StopIteration: iteration ends only through an exception such as korvan.Timeout,
    // KeyboardInterrupt or an unplugged camera.
    std::shared_ptr<Frame> Next() { return camera_->Next(timeout_, false); }

private:
    std::shared_ptr<Camera> camera_;
    std::optional<double> timeout_;
};

// The context manager of Camera.record(): records every captured frame between enter and exit.
class CameraRecorder {
public:
    CameraRecorder(std::shared_ptr<Camera> camera, std::string path) : camera_(std::move(camera)), path_(std::move(path)) {}

    void Start()
    {
        // Recording writes captured frames, so capture must run; a camera that is already
        // streaming keeps its queue size.
        if (!camera_->streaming())
            camera_->Start(kDefaultQueue);
        camera_->device()->Call([&](_KrDev* h) {
            Check(KrLib_FileWriteSetup(h, path_.c_str()), "creating the recording", h);
            const unsigned int status = KrLib_FileWriteStart(h);
            // A failed start undoes the setup by stopping the writer before Check raises.
            if (status != KR_STATUS_OK)
                KrLib_FileWriteStop(h);
            Check(status, "starting the recording", h);
            return 0;
        });
        // Set only after both calls succeed, so Stop or __exit__ after a failed Start does not
        // stop a writer that never ran.
        running_ = true;
    }

    // Stops the recorder; a write that failed meanwhile raises now.
    void Stop()
    {
        if (!running_)
            return;
        // Cleared before the library call, so a second stop, e.g. stop() inside the with block
        // followed by __exit__, is a no-op even if the first one raised.
        running_ = false;
        camera_->device()->Call([&](_KrDev* h) {
            Check(KrLib_FileWriteStop(h), "writing the recording", h);
            return 0;
        });
    }

private:
    std::shared_ptr<Camera> camera_;
    std::string path_;
    bool running_ = false;
};

std::vector<CameraInfo> Cameras()
{
    std::vector<CameraInfo> infos;
    // The library calls run without the GIL; each listed handle is released once its CameraInfo
    // has been read.
    py::gil_scoped_release released;
    for (_KrDev* handle : ListHandles()) {
        infos.push_back(ReadCameraInfo(handle));
        KrLib_Release(handle);
    }
    return infos;
}

// The serial as open() takes it: None, the text of CameraInfo.serial or the integer of
// CameraInfo.serial_number. Checked before any camera is opened.
void CheckSerialArgument(const py::object& serial)
{
    // None and any str pass here; a str's format is not checked, and a malformed one simply
    // matches no camera.
    if (serial.is_none() || py::isinstance<py::str>(serial))
        return;
    // bool is a subclass of int in Python, so True and False are rejected explicitly.
    if (!py::isinstance<py::int_>(serial) || py::isinstance<py::bool_>(serial))
        throw py::type_error("serial must be a str like 'WWWW-WWWW-WWWW-WWWW', an int, or None");
    // The range is checked with Python comparisons before any C++ cast, so cast<uint64_t> in
    // SerialMatches cannot overflow; -1 or 2**64, for instance, raise the invalid-value
    // StatusError.
    if (serial < py::int_(0) || serial > py::int_(std::numeric_limits<uint64_t>::max()))
        throw StatusError{KR_STATUS_INVALID_VALUE, "serial must be an integer from 0 to 2**64 - 1"};
}

std::shared_ptr<Camera> OpenCamera(const std::optional<std::string>& path, const py::object& serial)
{
    CheckSerialArgument(serial);
    // Every handle opened here is released unless it becomes the camera, whatever is thrown.
    std::vector<_KrDev*> handles;
    _KrDev* chosen = nullptr;
    // Its destructor runs on the return and on every throw below; because it holds references, it
    // sees the final handles list and whichever handle is chosen at that moment.
    struct ReleaseOthers {
        std::vector<_KrDev*>& handles;
        _KrDev*& chosen;
        ~ReleaseOthers()
        {
            for (_KrDev* handle : handles)
                if (handle != chosen)
                    KrLib_Release(handle);
        }
    } releaseOthers{handles, chosen};
    {
        py::gil_scoped_release released;
        if (path) {
            _KrDev* handle = nullptr;
            unsigned int hostError = 0;
            const unsigned int status = KrLib_GetDeviceByDeviceFile(path->c_str(), &handle, &hostError);
            if (status != KR_STATUS_OK) {
                StatusError error{status, "opening " + *path};
                error.hostError = hostError;
                throw error;
            }
            // Recorded before the serial check, so a camera with another serial is released by the
            // guard when the error is thrown.
            handles.push_back(handle);
            if (!serial.is_none() && !SerialMatches(handle, serial))
                throw StatusError{KR_STATUS_DEVICE_NOT_FOUND, "the camera at " + *path + " has another serial"};
            chosen = handle;
        } else {
            // Without a path, the first listed camera that matches wins, or simply the first one
            // when serial is None; every other listed handle is released on return.
            handles = ListHandles();
            for (_KrDev* handle : handles) {
                if (serial.is_none() || SerialMatches(handle, serial)) {
                    chosen = handle;
                    break;
                }
            }
            // A null chosen means the list was empty or nothing in it matched.
            if (!chosen)
                throw StatusError{KR_STATUS_DEVICE_NOT_FOUND, serial.is_none() ? "finding a camera"
                                                                                : "finding the camera of that serial"};
        }
    }
    // The Camera takes ownership of chosen, so the guard releases only the others.
    return std::make_shared<Camera>(chosen);
}

void RegisterCamera(py::module_& module)
{
    module.def("cameras", &Cameras, "The cameras plugged in now, as a list of CameraInfo.");
    module.def("open", &OpenCamera, py::arg("path") = py::none(), py::arg("serial") = py::none(),
               R"(Opens a camera: the one at a device file, the one with a serial (the 'WWWW-WWWW-WWWW-WWWW'
text or the integer of CameraInfo), or the first one found. Raises korvan.DeviceNotFoundError when there
is none. Use it in a with block, which releases the camera at its end.)");

    // __iter__ returns the same object, so every loop over one iterator shares its position and
    // time-out.
    py::class_<FrameIterator>(module, "FrameIterator", "Frames of a streaming camera, oldest first.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &FrameIterator::Next);

    // __enter__ returns the recorder itself for the as target; __exit__ stops it and returns
    // false, so an exception raised in the block still propagates.
    py::class_<CameraRecorder>(module, "CameraRecorder", "Records a streaming camera while in a with block.")
        .def("__enter__", [](py::object self) { self.cast<CameraRecorder&>().Start(); return self; })
        .def("__exit__", [](CameraRecorder& r, py::args) { r.Stop(); return false; })
        .def("stop", &CameraRecorder::Stop, "Stops the recorder; raises korvan.Error (status 23) if a write failed.");

    py::class_<Camera, Source, std::shared_ptr<Camera>>(module, "Camera", R"(An open camera (korvan.open()).

Frames travel from the library's capture thread into a bounded queue filled in C++; the capture thread
never takes the GIL. When Python falls behind, the oldest queued frames are dropped and counted.)")
        .def("start", &Camera::Start, py::arg("max_queue") = kDefaultQueue,
             "Starts streaming (frames() and latest() start it themselves).")
        .def("stop", &Camera::Stop, "Stops streaming; frames still queued are dropped.")
        .def(
            "frames",
            [](std::shared_ptr<Camera> camera, std::optional<double> timeout, size_t maxQueue) {
                // Starts streaming when stopped and restarts it when max_queue differs from the
                // running queue's size; an equal size keeps the frames already queued.
                camera->Start(maxQueue);
                return FrameIterator(camera, timeout);
            },
            py::arg("timeout") = py::none(), py::arg("max_queue") = kDefaultQueue,
            R"(An endless iterator of frames, oldest queued first.

timeout    seconds to wait for each frame (None: no limit); korvan.Timeout when exceeded
max_queue  frames the queue holds before the oldest are dropped
Ctrl-C ends the wait at once (KeyboardInterrupt); an unplugged camera raises korvan.NotReadyError.)")
        .def("latest", [](Camera& c, std::optional<double> timeout) { return c.Next(timeout, true); },
             py::arg("timeout") = 5.0,
             "The newest frame, waiting for one if none is queued; older queued frames are dropped and counted.")
        .def_property_readonly("dropped", &Camera::dropped, "Frames dropped so far (queue full, or older than latest()).")
        .def_property_readonly("received", &Camera::received,
                               "Frames the capture thread delivered since streaming started, taken or not.")
        .def_property_readonly("streaming", &Camera::streaming)
        .def(
            "record", [](std::shared_ptr<Camera> camera, const std::string& path) { return CameraRecorder(camera, path); },
            py::arg("path"),
            "A context manager that records every captured frame to a recording file while it is entered; "
            "streaming starts if it has not. A failed write raises korvan.Error (status 23) at its end.")
        .def(
            "get",
            [](Camera& c, unsigned short moduleId, unsigned short command, unsigned int count) {
                // count words are allocated for the library to fill; the result has exactly count
                // entries, an empty list for count 0.
                std::vector<unsigned short> values(count);
                c.device()->Call([&](_KrDev* h) {
                    Check(KrLib_CommandGet(h, moduleId, command, values.data(), count), "sensor command get", h);
                    return 0;
                });
                return values;
            },
            py::arg("module"), py::arg("command"), py::arg("count") = 1, "Runs a sensor get command; its words.")
        .def(
            "set",
            [](Camera& c, unsigned short moduleId, unsigned short command, const std::vector<unsigned short>& values) {
                c.device()->Call([&](_KrDev* h) {
                    // The number of words sent is the length of the given list.
                    Check(KrLib_CommandSet(h, moduleId, command, values.data(), static_cast<unsigned int>(values.size())),
                          "sensor command set", h);
                    return 0;
                });
            },
            py::arg("module"), py::arg("command"), py::arg("values"), "Runs a sensor set command with the words.")
        .def(
            "run",
            [](Camera& c, unsigned short moduleId, unsigned short command) {
                c.device()->Call([&](_KrDev* h) {
                    Check(KrLib_CommandRun(h, moduleId, command), "sensor command run", h);
                    return 0;
                });
            },
            py::arg("module"), py::arg("command"), "Runs a sensor run command.")
        .def_property(
            "config",
            [](Camera& c) {
                // The lambda's return type makes Call return the configuration word itself.
                return c.device()->Call([](_KrDev* h) {
                    unsigned short config = 0;
                    Check(KrLib_GetConfig(h, &config), "reading the configuration word", h);
                    return config;
                });
            },
            [](Camera& c, unsigned short config) {
                c.device()->Call([&](_KrDev* h) {
                    Check(KrLib_SetConfig(h, config), "writing the configuration word", h);
                    return 0;
                });
            },
            "The camera's configuration word.")
        .def_property_readonly(
            "disconnected", [](Camera& c) { return c.device()->Call([](_KrDev* h) { return KrLib_GetDisconnected(h) != 0; }); },
            "True once the camera was unplugged.");
}

} // namespace korvan::python
