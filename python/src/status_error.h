// Library statuses as C++ exceptions inside the binding, and as korvan.Error objects in Python.
#ifndef KORVAN_PYTHON_STATUS_ERROR_H
#define KORVAN_PYTHON_STATUS_ERROR_H

#include <korvan.h>

#include <pybind11/pybind11.h>

#include <string>

namespace korvan::python {

// A failed call: its status, what was being done, and the handle's detail read right after it.
// Thrown with or without the GIL; translated into a korvan.Error subclass once the GIL is held.
struct StatusError {
    unsigned int status;
    std::string context;
    unsigned int hostError = 0;
    unsigned int firmwareError = 0;
    int sensorError = 0;
};

// Throws StatusError for a status other than 0, with the handle's error detail when there is one.
void Check(unsigned int status, const char* context, _KrDev* handle = nullptr);

// Statuses that are not the library's own: a wait that timed out.
constexpr unsigned int kStatusTimeout = 1000;

// Defines korvan.Error and its subclasses in the module and translates StatusError into them.
void RegisterErrors(pybind11::module_& module);

} // namespace korvan::python

#endif // KORVAN_PYTHON_STATUS_ERROR_H
