// korvan.Source: identity and the decoding settings, as properties of a Camera or a Recording.
#include "source.h"

#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace py = pybind11;

namespace korvan::python {

namespace {

// For example, 29315 words are 293.15 K.
constexpr double kWordsPerKelvin = 100.0; // decode and gain ranges are hundredths of a kelvin

// A boolean setting of the handle as a Python property.
template <class Get, class Set>
void BoolSetting(py::class_<Source, std::shared_ptr<Source>>& cls, const char* name, Get get, Set set, const char* doc)
{
    // The getter turns any nonzero library value into True. The setter passes exactly 1u or 0u.
    cls.def_property(
        name, [get](Source& s) { return s.device()->Call([&](_KrDev* h) { return get(h) != 0; }); },
        [set](Source& s, bool on) { s.device()->Call([&](_KrDev* h) { set(h, on ? 1u : 0u); return 0; }); }, doc);
}

// A range of hundredths of a kelvin as a (low, high) pair of kelvin.
template <class Get, class Set>
void KelvinRange(py::class_<Source, std::shared_ptr<Source>>& cls, const char* name, Get get, Set set, const char* doc)
{
    // Both values are read in one call. For example, (27315, 37315) become (273.15, 373.15).
    cls.def_property(
        name,
        [get](Source& s) {
            int low = 0, high = 0;
            s.device()->Call([&](_KrDev* h) { get(h, &low, &high); return 0; });
            return std::pair<double, double>(low / kWordsPerKelvin, high / kWordsPerKelvin);
        },
        [set, name](Source& s, std::pair<double, double> range) {
            // Table words are 16 bits of hundredths of a kelvin: a range outside them has no meaning.
            constexpr double kMaxKelvin = 65535 / kWordsPerKelvin;
            // This refuses non-finite values, negatives, anything above 655.35, and a low that is
            // not strictly below high.
            if (!std::isfinite(range.first) || !std::isfinite(range.second) || range.first < 0 ||
                range.second > kMaxKelvin || !(range.first < range.second))
                throw StatusError{KR_STATUS_INVALID_VALUE, std::string(name) + " needs finite kelvin 0 <= low < high <= 655.35"};
            // Kelvin is rounded to the nearest hundredth to give the integer words the library
            // takes.
            const int low = static_cast<int>(std::lround(range.first * kWordsPerKelvin));
            const int high = static_cast<int>(std::lround(range.second * kWordsPerKelvin));
            // Values that differ by less than 0.01 K pass the first test but can round together.
            // For example, (300.001, 300.004) both give 30000 and are refused here.
            if (low >= high)
                throw StatusError{KR_STATUS_INVALID_VALUE, std::string(name) + " needs low < high by 0.01 K at least"};
            s.device()->Call([&](_KrDev* h) { set(h, low, high); return 0; });
        },
        doc);
}

// A pair of radiometric parameters read and set together; out-of-range values raise status 21.
template <class Get, class Set>
void ParameterPair(py::class_<Source, std::shared_ptr<Source>>& cls, const char* name, Get get, Set set, const char* doc)
{
    // The getter checks the read status. The setter passes the property name to Check as its
    // context, so a refused value names the property it was set on.
    cls.def_property(
        name,
        [get](Source& s) {
            double a = 0, b = 0;
            s.device()->Call([&](_KrDev* h) { Check(get(h, &a, &b), "reading a radiometric parameter", h); return 0; });
            return std::pair<double, double>(a, b);
        },
        [set, name](Source& s, std::pair<double, double> value) {
            s.device()->Call([&](_KrDev* h) { Check(set(h, value.first, value.second), name, h); return 0; });
        },
        doc);
}

} // namespace

CameraInfo ReadCameraInfo(_KrDev* handle)
{
    CameraInfo info;
    char text[256];
    // The text buffer is reused for each string. Every result is assigned into its std::string
    // before the next call writes text again.
    info.path = KrLib_GetDeviceFile(handle, text, sizeof text);
    info.name = KrLib_GetDeviceName(handle, text, sizeof text);
    info.vendorId = KrLib_GetVendorID(handle);
    info.productId = KrLib_GetProductID(handle);
    unsigned short words[4] = {};
    KrLib_GetSerialNumber(handle, words);
    // Each word is printed as four uppercase hex digits. The words {0x12, 0xAB, 0, 1} give
    // '0012-00AB-0000-0001'.
    std::snprintf(text, sizeof text, "%04X-%04X-%04X-%04X", words[0], words[1], words[2], words[3]);
    info.serial = text;
    info.serialNumber = KrLib_GetSerialNumberAsUINT64(handle);
    const unsigned int firmware = KrLib_GetFirmwareVersion(handle);
    // The high byte is the major number and the low byte the minor. For example, 0x0203 gives
    // '2.3'.
    info.firmware = std::to_string(firmware >> 8) + "." + std::to_string(firmware & 255);
    info.width = KrLib_GetFrameWidth(handle);
    info.height = KrLib_GetFrameHeight(handle);
    return info;
}

void RegisterSource(py::module_& module)
{
    py::class_<CameraInfo>(module, "CameraInfo", "The identity of a camera, or of the camera a recording came from.")
        .def_readonly("path", &CameraInfo::path, "Device file, e.g. '/dev/video0' ('' for a recording).")
        .def_readonly("name", &CameraInfo::name, "Product name.")
        .def_readonly("vendor_id", &CameraInfo::vendorId)
        .def_readonly("product_id", &CameraInfo::productId)
        .def_readonly("serial", &CameraInfo::serial, "The four serial words in hexadecimal, 'WWWW-WWWW-WWWW-WWWW'.")
        .def_readonly("serial_number", &CameraInfo::serialNumber, "The serial number as one integer.")
        .def_readonly("firmware", &CameraInfo::firmware, "Firmware version, 'major.minor'.")
        .def_readonly("width", &CameraInfo::width)
        .def_readonly("height", &CameraInfo::height)
        .def("__repr__", [](const CameraInfo& i) {
            char text[512];
            // Path and name go through Python's repr, so they appear quoted and escaped. snprintf
            // cuts the text at 512 bytes.
            std::snprintf(text, sizeof text, "CameraInfo(path=%s, product_id=0x%04X, name=%s, serial=%s, firmware=%s, %ux%u)",
                          py::repr(py::str(i.path)).cast<std::string>().c_str(), i.productId,
                          py::repr(py::str(i.name)).cast<std::string>().c_str(), i.serial.c_str(), i.firmware.c_str(),
                          i.width, i.height);
            return std::string(text);
        });

    // The class object is kept in a variable so the helper templates below can add properties to
    // it.
    py::class_<Source, std::shared_ptr<Source>> cls(module, "Source",
                                                     "What a Camera and a Recording share: identity and the "
                                                     "decoding settings, applied to every frame read after a change.");
    cls.def_property_readonly(
           "info", [](Source& s) { return s.device()->Call([](_KrDev* h) { return ReadCameraInfo(h); }); },
           "The camera's identity (for a recording, the camera it was recorded from).")
        .def_property_readonly("width", [](Source& s) { return s.device()->width(); })
        .def_property_readonly("height", [](Source& s) { return s.device()->height(); })
        .def_property_readonly(
            "frame_rate",
            [](Source& s) {
                return s.device()->Call([](_KrDev* h) {
                    const unsigned int den = KrLib_GetFrameRateDenominator(h);
                    // A zero denominator gives 0.0 instead of dividing by zero. For example,
                    // 30000/1001 gives about 29.97.
                    return den ? static_cast<double>(KrLib_GetFrameRateNumerator(h)) / den : 0.0;
                });
            },
            "Frames per second (of the capture set up, or as recorded).")
        .def_property_readonly("closed", [](Source& s) { return s.device()->closed(); })
        .def("close", &Source::Close, "Releases the camera or recording; frames read keep their arrays.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Source& s, py::args) { s.Close(); return false; })
        .def_property(
            "noise_filter_threshold",
            [](Source& s) { return s.device()->Call([](_KrDev* h) { return KrLib_GetNoiseFilterThreshold(h); }); },
            [](Source& s, unsigned short t) { s.device()->Call([&](_KrDev* h) { KrLib_SetNoiseFilterThreshold(h, t); return 0; }); },
            "Threshold of the noise filter, in table words.")
        .def_property(
            "window_correction",
            [](Source& s) {
                // type starts at 0, so 0 is returned if the library leaves it unset.
                return s.device()->Call([](_KrDev* h) { unsigned int type = 0; KrLib_GetWindowCorrection(h, &type); return type; });
            },
            [](Source& s, unsigned int type) { s.device()->Call([&](_KrDev* h) { KrLib_SetWindowCorrection(h, type, 0); return 0; }); },
            "Protective-window correction type (0: none).")
        .def_property(
            "gain",
            [](Source& s) {
                static const char* names[] = {"manual", "histogram", "linear"};
                // The device's gain digit indexes this table. The order matches GainDigit's 0, 1,
                // 2 for 'manual', 'histogram', 'linear'.
                return std::string(names[s.device()->gain()]);
            },
            [](Source& s, const std::string& gain) { s.device()->setGain(GainDigit(gain)); },
            "Gain of Frame.image() when it is given none: 'histogram' (the default), 'linear' or 'manual' "
            "(decode_range).");
    // Each call adds one property whose getter and setter are the library's plain functions for
    // that setting.
    BoolSetting(cls, "noise_filter", KrLib_GetNoiseFilter, KrLib_SetNoiseFilter, "The noise filter (on by default).");
    BoolSetting(cls, "undistortion", KrLib_GetUndistortion, KrLib_SetUndistortion, "Lens-distortion correction.");
    BoolSetting(cls, "circumference_correction", KrLib_GetCircumferenceCorrection, KrLib_SetCircumferenceCorrection,
                "Correction of the image's edges.");
    BoolSetting(cls, "upside_down", KrLib_GetUpsideDown, KrLib_SetUpsideDown, "Rotate frames by 180 degrees.");
    cls.def_property(
           "emissivity", [](Source& s) { return s.device()->Call([](_KrDev* h) { return KrLib_GetEmissivity(h); }); },
           [](Source& s, double e) { s.device()->Call([&](_KrDev* h) { Check(KrLib_SetEmissivity(h, e), "emissivity", h); return 0; }); },
           "Emissivity of the object, 0.01 to 1 (1: the table as the sensor reports it).")
        .def_property(
            "reflected_temperature", [](Source& s) { return s.device()->Call([](_KrDev* h) { return KrLib_GetReflectedTemp(h); }); },
            [](Source& s, double k) {
                // The setter is checked like emissivity, with 'reflected temperature' as the
                // context text.
                s.device()->Call([&](_KrDev* h) { Check(KrLib_SetReflectedTemp(h, k), "reflected temperature", h); return 0; });
            },
            "Reflected apparent temperature in kelvin (default 293.15).")
        .def_property_readonly(
            "radiometric_clamped", [](Source& s) { return s.device()->Call([](_KrDev* h) { return KrLib_GetRadiometricClampCount(h); }); },
            "Pixels of the last decoded frame that gave no physical object temperature (clamped to 0).");
    // The three parameter pairs share ParameterPair, so each is read and set as one tuple.
    ParameterPair(cls, "transmission", KrLib_GetTransmission, KrLib_SetTransmission,
                  "(transmission 0.01 to 1, its temperature in kelvin) of a window or atmosphere between camera and object.");
    ParameterPair(cls, "spectral_band", KrLib_GetSpectralBand, KrLib_SetSpectralBand,
                  "(low, high) micrometres of the sensor's band (default 8 to 14).");
    ParameterPair(cls, "calibration", KrLib_GetCalibration, KrLib_SetCalibration,
                  "(gain, offset kelvin) of a user calibration T' = gain * T + offset, after the emissivity step.");
    // Both ranges go through KelvinRange, so the same kelvin limits and rounding apply to each.
    KelvinRange(cls, "decode_range", KrLib_GetDecodeRange, KrLib_SetDecodeRange,
                "(low, high) kelvin that the 'manual' gain maps onto the colour scale.");
    KelvinRange(cls, "agc_range", KrLib_GetAGCRange, KrLib_SetAGCRange,
                "(low, high) kelvin within which the 'histogram' and 'linear' gains work.");
}

} // namespace korvan::python
