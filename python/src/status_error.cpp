// korvan.Error and its subclasses: one exception class carrying the status, its message and the
// host, firmware and sensor detail, with subclasses for the common statuses.
#include "status_error.h"

#include <pybind11/eval.h>

namespace py = pybind11;

namespace korvan::python {

// Returns at once on KR_STATUS_OK. For any other status it builds a StatusError, fills in the
// host, firmware and sensor detail only when a handle is given, and throws it. With a null handle
// the three stay 0, which the Python class documents as no detail.
void Check(unsigned int status, const char* context, _KrDev* handle)
{
    if (status == KR_STATUS_OK)
        return;
    StatusError error{status, context};
    if (handle) {
        error.hostError = KrLib_GetHostError(handle);
        error.firmwareError = KrLib_GetFirmwareError(handle);
        error.sensorError = KrLib_GetSensorError(handle);
    }
    throw error;
}

namespace {

// The classes are Python code: subclasses of built-in exceptions read best written as such.
constexpr const char* kErrorClasses = R"py(
class Error(Exception):
    """A failed call of the library.

    status   the library's status code (0 is never raised)
    message  the library's text for the status
    context  what was being done
    host_error, firmware_error, sensor_error  the handle's detail of the failing layer (0 when none)
    """

    def __init__(self, status, message, context="", host_error=0, firmware_error=0, sensor_error=0):
        super().__init__(f"{context}: {message} (status {status})" if context else f"{message} (status {status})")
        self.status = status
        self.message = message
        self.context = context
        self.host_error = host_error
        self.firmware_error = firmware_error
        self.sensor_error = sensor_error


class DeviceNotFoundError(Error, LookupError):
    """No camera at that path or with that serial (status 3)."""


class NotReadyError(Error):
    """The camera is not ready, or was unplugged (status 4)."""


class InvalidValueError(Error, ValueError):
    """A value outside its range (status 21)."""


class InvalidStateError(Error):
    """A call that the handle's state does not allow now, e.g. on a closed camera (status 22)."""


class FileFormatError(Error):
    """A file that is not a recording, or a damaged one (status 24)."""


class Timeout(Error, TimeoutError):
    """No frame arrived within the time-out."""
)py";

struct ErrorClasses {
    py::object base, notFound, notReady, invalidValue, invalidState, fileFormat, timeout;
};

ErrorClasses& Classes()
{
    // The pointer is never deleted, so no py::object destructor runs at process exit, when the
    // interpreter may already be finalized.
    static ErrorClasses* classes = new ErrorClasses; // lives as long as the interpreter
    return *classes;
}

// Statuses without a subclass of their own fall back to the base Error. Since every subclass
// derives from Error, `except korvan.Error` catches every translated status.
py::object ClassFor(unsigned int status)
{
    ErrorClasses& c = Classes();
    switch (status) {
    case KR_STATUS_DEVICE_NOT_FOUND:
        return c.notFound;
    case KR_STATUS_DEVICE_NOT_READY:
        return c.notReady;
    case KR_STATUS_INVALID_VALUE:
        return c.invalidValue;
    case KR_STATUS_INVALID_STATE:
        return c.invalidState;
    case KR_STATUS_INVALID_FILE_FORMAT:
        return c.fileFormat;
    case kStatusTimeout:
        return c.timeout;
    default:
        return c.base;
    }
}

} // namespace

// Must run before any StatusError reaches Python, because the translator reads the stored classes.
// Until this has run they are empty objects.
void RegisterErrors(py::module_& module)
{
    py::dict scope;
    // `py::exec` needs `__builtins__` in the scope so that Exception, super, LookupError and the
    // other built-ins resolve. Setting `__name__` to "korvan" makes the classes report korvan as
    // their module.
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = "korvan";
    py::exec(kErrorClasses, scope);
    ErrorClasses& c = Classes();
    c.base = scope["Error"];
    c.notFound = scope["DeviceNotFoundError"];
    c.notReady = scope["NotReadyError"];
    c.invalidValue = scope["InvalidValueError"];
    c.invalidState = scope["InvalidStateError"];
    c.fileFormat = scope["FileFormatError"];
    c.timeout = scope["Timeout"];
    // The same objects held in Classes() are also published on the module, so Python code catching
    // `korvan.InvalidValueError` matches exactly what the translator raises.
    for (const char* name : {"Error", "DeviceNotFoundError", "NotReadyError", "InvalidValueError",
                             "InvalidStateError", "FileFormatError", "Timeout"})
        module.attr(name) = scope[name];

    // Only StatusError is caught here. Any other exception propagates out of the lambda, and
    // pybind11 then passes it to the next registered translator.
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer)
                std::rethrow_exception(pointer);
        } catch (const StatusError& e) {
            // kStatusTimeout is not a library status, so its text comes from here rather than from
            // the library. A null message from the library becomes "unknown status".
            const char* text = e.status == kStatusTimeout ? "no frame within the time-out"
                                                          : KrLib_GetErrorMessage(e.status);
            py::object error = ClassFor(e.status)(e.status, text ? text : "unknown status", e.context,
                                                  e.hostError, e.firmwareError, e.sensorError);
            // Raising the constructed instance, not just its type, keeps status, context and the
            // error detail as attributes on the Python exception.
            PyErr_SetObject(error.get_type().ptr(), error.ptr());
        }
    });
}

} // namespace korvan::python
