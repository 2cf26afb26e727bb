// korvan.Frame: temperature arrays, raw counts, images and telemetry of one decoded frame.
#include "frame.h"


#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>

namespace py = pybind11;

namespace korvan::python {

namespace {

// Mode 0 is the raw counts; image modes are a multiple of ten plus a gain digit, e.g. iron with
// histogram gain is 20 + 1 = 21.
constexpr unsigned int kModeRaw = 0;
constexpr unsigned int kModeGrey = 10;
constexpr unsigned int kModeIron24 = 20;
constexpr unsigned int kModeIron32 = 30;
constexpr unsigned int kModeRainbow24 = 40;
constexpr unsigned int kModeRainbow32 = 50;
constexpr double kZeroCelsius = 273.15;
constexpr int kCentikelvin = 100;

// The image mode's tens (the digit is the gain), and whether its pixels are grey bytes.
unsigned int ImageMode(const std::string& mode, bool alpha)
{
    // Grey has a single mode; alpha changes only the channel count later, when the grey bytes are
    // widened.
    if (mode == "grey" || mode == "gray")
        return kModeGrey;
    if (mode == "iron")
        return alpha ? kModeIron32 : kModeIron24;
    if (mode == "rainbow")
        return alpha ? kModeRainbow32 : kModeRainbow24;
    throw StatusError{KR_STATUS_INVALID_VALUE, "mode must be 'iron', 'rainbow' or 'grey', not '" + mode + "'"};
}

unsigned int RgbOrder(const std::string& order)
{
    // The value passed to KrLib_SetRGBOrder: 0 for rgb, 1 for bgr.
    if (order == "rgb")
        return 0;
    if (order == "bgr")
        return 1;
    throw StatusError{KR_STATUS_INVALID_VALUE, "order must be 'rgb' or 'bgr', not '" + order + "'"};
}

} // namespace

py::object DateTimeObject(const DateTime& t)
{
    // Kept for the life of the process: a static py::object would be released after the interpreter.
    static py::object* type = new py::object(py::module_::import("datetime").attr("datetime"));
    // datetime takes microseconds, so milliseconds are scaled, e.g. 250 ms becomes 250000.
    return (*type)(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond * 1000);
}

unsigned int GainDigit(const std::string& gain)
{
    if (gain == "manual")
        return 0;
    if (gain == "histogram")
        return 1;
    if (gain == "linear")
        return 2;
    throw StatusError{KR_STATUS_INVALID_VALUE, "gain must be 'manual', 'histogram' or 'linear', not '" + gain + "'"};
}

Frame::Frame(DevicePtr device, std::vector<uint8_t> raw, const FrameTime& time)
    : device_(std::move(device)), raw_(std::move(raw)), time_(time),
      table_({static_cast<py::ssize_t>(device_->height()), static_cast<py::ssize_t>(device_->width())})
{
    // The array is allocated while the GIL is held, before Call releases it, and the library
    // writes into its buffer directly.
    uint16_t* table = table_.mutable_data();
    device_->Call([&](_KrDev* handle) {
        // The id, the table decode and the telemetry pointer are all taken under one lock, so ids
        // are unique and the decode left open belongs to this frame. A failed decode is kept in
        // tableStatus_ instead of raising, so the frame still exists for raw().
        id_ = device_->NextFrameId();
        tableStatus_ = device_->DecodeTable(handle, id_, raw_.data(), table, &resolution_);
        telemetryBlock_ = KrLib_GetTelemetryData(handle, raw_.data());
        return 0;
    });
    // Read-only because table() and centikelvin() hand out this very array.
    table_.attr("flags").attr("writeable") = false;
}

void Frame::RequireTable() const
{
    // Raises with the decode's own status.
    if (tableStatus_ != KR_STATUS_OK)
        throw StatusError{tableStatus_, "this frame has no temperature table"};
}

const uint16_t* Frame::tableWords() const
{
    RequireTable();
    return table_.data();
}

py::array Frame::ReadOnly(py::array array) const
{
    array.attr("flags").attr("writeable") = false;
    return array;
}

py::array Frame::table() const
{
    RequireTable();
    return table_;
}

py::array Frame::centikelvin()
{
    RequireTable();
    // At resolution 100 the words are already hundredths of a kelvin.
    if (resolution_ == kCentikelvin)
        return table_; // the library's table itself
    py::array_t<uint16_t> out({device_->height(), device_->width()});
    const uint16_t* in = table_.data();
    uint16_t* words = out.mutable_data();
    // Example: at resolution 10, word 2950 (295.0 K) becomes 29500; word 7000 would give 70000 and
    // is clamped to 65535. Nothing is cached, so each access builds a new array.
    const double scale = static_cast<double>(kCentikelvin) / resolution_;
    for (py::ssize_t i = 0; i < table_.size(); ++i)
        words[i] = static_cast<uint16_t>(std::min(65535.0, std::round(in[i] * scale)));
    return ReadOnly(out);
}

py::array Frame::kelvin()
{
    RequireTable();
    // Computed on first access and cached in kelvin_; e.g. word 29315 at resolution 100 gives
    // 293.15 K.
    if (!kelvin_) {
        py::array_t<float> out({device_->height(), device_->width()});
        const uint16_t* in = table_.data();
        float* k = out.mutable_data();
        const float scale = 1.0f / static_cast<float>(resolution_);
        const py::ssize_t n = table_.size();
        for (py::ssize_t i = 0; i < n; ++i)
            k[i] = static_cast<float>(in[i]) * scale;
        kelvin_ = ReadOnly(out);
    }
    return kelvin_;
}

py::array Frame::celsius()
{
    // Built from the cached kelvin array, subtracting 273.15 in double before narrowing to float;
    // not cached, so every access makes a new array.
    py::array_t<float> k = kelvin();
    py::array_t<float> out({device_->height(), device_->width()});
    const float* in = k.data();
    float* c = out.mutable_data();
    for (py::ssize_t i = 0; i < k.size(); ++i)
        c[i] = static_cast<float>(in[i] - kZeroCelsius);
    return ReadOnly(out);
}

py::array Frame::raw()
{
    // Raw counts need no table, so this works even on a frame whose table decode failed; the
    // output is height x width words, tableBytes() in size.
    py::array_t<uint16_t> out({device_->height(), device_->width()});
    uint16_t* words = out.mutable_data();
    device_->Call([&](_KrDev* handle) {
        Check(device_->DecodeOutput(handle, id_, raw_.data(), words, device_->tableBytes(), kModeRaw),
              "reading the raw counts", handle);
        return 0;
    });
    return ReadOnly(out);
}

py::array Frame::image(const std::string& mode, const std::optional<std::string>& gain, bool alpha, bool magnify,
                       const std::string& order)
{
    const unsigned int tens = ImageMode(mode, alpha);
    // Without a gain argument the device's current gain digit is used; e.g. iron with alpha and
    // linear gain gives 30 + 2 = 32.
    const unsigned int decodeMode = tens + (gain ? GainDigit(*gain) : device_->gain());
    const unsigned int rgbOrder = RgbOrder(order);
    const unsigned int w = device_->width(), h = device_->height();
    const unsigned int channels = alpha ? 4 : 3;
    // Grey decodes to one byte per pixel, the colour modes to 3 or 4 bytes.
    const unsigned int bytesPerPixel = tens == kModeGrey ? 1 : channels;

    std::vector<uint8_t> decoded(static_cast<size_t>(w) * h * bytesPerPixel);
    std::vector<uint8_t> wide;
    // A magnified image is three times larger in each dimension, e.g. 120 x 160 becomes 360 x 480.
    py::array_t<uint8_t> out(magnify ? std::vector<py::ssize_t>{3 * h, 3 * w, channels}
                                     : std::vector<py::ssize_t>{h, w, channels});
    uint8_t* pixels = out.mutable_data();
    device_->Call([&](_KrDev* handle) {
        // The byte order is a device setting, so it is set under the same lock right before the
        // decode it applies to.
        KrLib_SetRGBOrder(handle, rgbOrder);
        const unsigned int size = static_cast<unsigned int>(decoded.size());
        Check(device_->DecodeOutput(handle, id_, raw_.data(), decoded.data(), size, decodeMode), "making the image",
              handle);
        return 0;
    });
    // Grey bytes are widened, and the image enlarged, by the library's own functions.
    uint8_t* image = decoded.data();
    // The unmagnified image at its final channel count; Gray8ToRGB and Magnify3 run outside Call
    // because they take no handle.
    const unsigned int imageBytes = w * h * channels;
    if (tens == kModeGrey) {
        wide.resize(imageBytes);
        // When not magnifying, grey bytes widen straight into the output; otherwise they go into
        // wide for Magnify3.
        Check(KrLib_Gray8ToRGB(decoded.data(), w, h, magnify ? wide.data() : pixels, imageBytes, 0, channels),
              "widening the grey image");
        if (!magnify)
            return out;
        image = wide.data();
    } else if (!magnify) {
        // Colour modes already have the final channel count, so the decode is copied as it is.
        std::copy(decoded.begin(), decoded.end(), pixels);
        return out;
    }
    // Reads image (the colour decode or the widened grey) and fills the whole enlarged array of
    // out.size() bytes, e.g. 360*480*3 = 518400.
    Check(KrLib_Magnify3(image, w, h, pixels, static_cast<unsigned int>(out.size()), channels, 0), "magnifying the image");
    return out;
}

py::object Frame::telemetry()
{
    if (!telemetry_) {
        // Parsed once, on first access, and then cached in telemetry_.
        if (!telemetryBlock_)
            throw StatusError{KR_STATUS_INVALID_STATE, "this frame carries no telemetry"};
        KrTelemetry t{};
        KrLib_ReadTelemetry(nullptr, telemetryBlock_, &t);
        py::dict fields;
        fields["REV"] = t.revision;
        fields["TIME"] = t.time;
        fields["STATUS"] = t.status;
        fields["FCS"] = t.ffcState;
        fields["TIME_FFC"] = t.timeAtFfc;
        // These temperature fields arrive in hundredths and are divided here, e.g. 30215 becomes
        // 302.15.
        fields["FPAT"] = t.fpaTemp / 100.0;
        fields["FPATFC"] = t.fpaTempAtFfc / 100.0;
        fields["HOUT"] = t.housingTemp / 100.0;
        fields["HOUTFC"] = t.housingTempAtFfc / 100.0;
        // MappingProxyType gives the caller a read-only view of the dict.
        telemetry_ = py::module_::import("types").attr("MappingProxyType")(fields);
    }
    return telemetry_;
}

py::object Frame::time() const
{
    // Recordings carry their recorded time; camera frames use the host arrival time, which
    // fromtimestamp turns into a naive local datetime.
    if (time_.recorded)
        return DateTimeObject(*time_.recorded);
    // Held on the heap for the life of the process, as type is in DateTimeObject.
    static py::object* fromTimestamp = new py::object(py::module_::import("datetime").attr("datetime").attr("fromtimestamp"));
    return (*fromTimestamp)(static_cast<double>(time_.hostTimeNs) / 1e9);
}

void RegisterFrame(py::module_& module)
{
    py::class_<Frame, std::shared_ptr<Frame>>(module, "Frame", R"(One frame of a camera or a recording.

The frame is decoded once, when it is read, with the settings of its camera or recording in force
then; every array comes from that one temperature table and is read-only (copy it to change it).)")
        .def_property_readonly("kelvin", &Frame::kelvin, "Temperatures in kelvin: float32, height x width.")
        .def_property_readonly("celsius", &Frame::celsius, "Temperatures in degrees Celsius: float32, height x width.")
        .def_property_readonly("centikelvin", &Frame::centikelvin,
                               "Temperatures in hundredths of a kelvin: uint16, height x width. The library's "
                               "own table without a copy when its resolution is 100.")
        .def_property_readonly("table", &Frame::table,
                               "The library's temperature table: uint16 words of 1/resolution K.")
        .def_property_readonly("resolution", &Frame::resolution, "Words per kelvin of the table (10 or 100).")
        .def_property_readonly("has_table", &Frame::hasTable,
                               "False for a frame that gives no temperatures (a type A camera before its first "
                               "FFC); its temperature arrays raise korvan.InvalidStateError, .raw still works.")
        .def_property_readonly("raw", &Frame::raw, "The sensor's raw counts: uint16, height x width.")
        .def("image", &Frame::image, py::arg("mode") = "iron", py::arg("gain") = py::none(), py::arg("alpha") = false,
             py::arg("magnify") = false, py::arg("order") = "rgb",
             R"(An image of the frame in the library's colours: uint8, height x width x 3 (4 with alpha).

mode     'iron', 'rainbow' or 'grey'
gain     'histogram' (equalised), 'linear' (the frame's range) or 'manual' (the decode_range of the
         camera or recording); None: the gain property of the camera or recording
alpha    a fourth byte of 255 per pixel
magnify  three times larger, with softened edges
order    'rgb' or 'bgr'
A frame that is no longer the newest read is decoded again for its image, with the settings in force now.)")
        .def_property_readonly("telemetry", &Frame::telemetry,
                               R"(The telemetry's named fields, a read-only mapping: REV (revision), TIME and
TIME_FFC (camera time now and at the last FFC, ms), STATUS, FCS (FFC state, 3 when none is under way),
FPAT, FPATFC, HOUT, HOUTFC (sensor and housing temperatures now and at the last FFC, kelvin).)")
        .def_property_readonly("number", &Frame::number,
                               "A recording's own frame number; for a camera, the frame's count since capture "
                               "started (1 for the first, gaps where frames were dropped).")
        .def_property_readonly("time", &Frame::time,
                               "A naive datetime in local time: when the frame was recorded (recordings) or "
                               "when it reached the host (cameras).")
        .def_property_readonly("offset", &Frame::offset,
                               "Seconds from the start of the recording, or since capture started.")
        .def_property_readonly("width", &Frame::width)
        .def_property_readonly("height", &Frame::height)
        .def("__repr__", [](const Frame& f) {
            // Gives, for example, "<korvan.Frame 12 160x120>".
            return "<korvan.Frame " + std::to_string(f.number()) + " " + std::to_string(f.width()) + "x" +
                   std::to_string(f.height()) + ">";
        });
}

} // namespace korvan::python
