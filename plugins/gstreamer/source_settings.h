// What korvansrc's properties ask of the library: the source, the output and the decode settings,
// and how they reach a handle.
#ifndef KORVAN_PLUGINS_GSTREAMER_SOURCE_SETTINGS_H
#define KORVAN_PLUGINS_GSTREAMER_SOURCE_SETTINGS_H

#include "korvan.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvan::gst {

enum class Output { Temperature = 0, Image = 1 };
enum class Palette { Iron = 0, Rainbow = 1, Grey = 2 };
enum class Gain { Histogram = 0, Linear = 1, Manual = 2 };

// Pixel layouts of the image output.
enum class ImageFormat { Bgrx, Rgb };

struct SourceSettings {
    std::string device;
    std::string serial;
    std::string location;
    bool loop = false;
    Output output = Output::Temperature;
    Palette palette = Palette::Iron;
    Gain gain = Gain::Histogram;
    std::string low;  // manual gain range as written (e.g. "20C"); empty: the model's range
    std::string high;
    double emissivity = 1.0;
    std::string reflected = "293.15K";
    // Switches left at the model's default until set.
    bool noiseFilterSet = false;
    bool noiseFilter = true;
    bool undistortionSet = false;
    bool undistortion = false;
    unsigned magnify = 1;
};

// A temperature with an optional unit suffix ("30C", "303.15 K", "86F"; Celsius without one) in
// kelvin; false for anything else or below absolute zero.
bool ParseTemperature(const char* text, double* kelvin);

// The library's output mode of an image in `format` (the grey ramp decodes to one byte a pixel).
unsigned ImageMode(Palette palette, Gain gain, ImageFormat format);
unsigned BytesPerPixel(ImageFormat format);

// Applies the decode settings to a handle; false with `error` set when a value is refused.
bool ApplyDecodeSettings(_KrDev* handle, const SourceSettings& settings, std::string& error);

// Turns the handle's temperature table (1/resolution K a word) into hundredths of a kelvin in place.
void ToCentikelvin(uint16_t* table, size_t count, int resolution);

} // namespace korvan::gst

#endif // KORVAN_PLUGINS_GSTREAMER_SOURCE_SETTINGS_H
