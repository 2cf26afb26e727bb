// The picture of a decoded frame: its RGB image with the colour bar, markers and regions.
#include "frame_picture.h"

#include "frame_measure.h"

#include <cstdio>
#include <mutex>

namespace korvan::exporter {
namespace {

// The number of colours in the colour bar. They are computed once per FramePicture and reused for
// every frame.
constexpr unsigned kBarSteps = 256;

// Plain text for PNG text chunks (Latin-1 only there): "31.40".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// A null unit symbol prints as nothing. Kelvin gets no degree sign, so a value reads "303.2 K"
// rather than "30.0 °C".
std::string TemperatureText(double kelvin, unsigned unit)
{
    char text[48];
    const char* symbol = KrLib_GetUnitSymbol(unit);
    std::snprintf(text, sizeof text, unit == KR_UNIT_KELVIN ? "%.1f %s" : "%.1f \u00B0%s",
                  KrLib_KelvinToUnit(kelvin, unit), symbol != nullptr ? symbol : "");
    return text;
}

// options_ is kept as a reference, so the ExportOptions must outlive this object. barColours_ is
// filled once here.
FramePicture::FramePicture(_KrDev* handle, const ExportOptions& options)
    : handle_(handle), options_(options), barColours_(ScaleColours(options.mode, kBarSteps))
{
}

// Build runs before the lock is taken, so threads measure and label frames side by side and only
// the drawing call is serialised. The mutex is static, so it is shared by every FramePicture.
bool FramePicture::Render(const DecodedFrame& frame, formats::PictureInput& picture, formats::RgbPicture& out,
                          std::string& error)
{
    static std::mutex drawing;
    Build(frame, picture);
    std::lock_guard lock(drawing);
    return formats::RenderPicture(picture, out, error);
}

bool FramePicture::HasOverlay() const
{
    return options_.colourBar || options_.markers || !options_.regions.empty();
}

std::string FramePicture::Temperature(double kelvin) const
{
    return TemperatureText(kelvin, options_.unit);
}

// Build writes summaries_, so two threads must not share one FramePicture. Resetting `picture`
// first drops the text, markers and regions of the previous frame.
void FramePicture::Build(const DecodedFrame& frame, formats::PictureInput& picture)
{
    picture = formats::PictureInput{};
    picture.rgb = frame.rgb.data();
    picture.width = frame.rgbWidth;
    picture.height = frame.rgbHeight;
    // The magnification is an integer ratio; a 640-pixel image of a 160-pixel table gives a scale
    // of 4. A zero table width falls back to 1.
    picture.scale = frame.width != 0 ? frame.rgbWidth / frame.width : 1;

    // The whole-frame statistics feed the text chunks, the colour bar and the markers. When they
    // are invalid, all three are left out.
    const RegionSummary whole = MeasureFrame(frame);
    const char* symbol = KrLib_GetUnitSymbol(options_.unit);
    picture.text = {{"Software", "libkorvan"},
                    {"Frame", std::to_string(frame.stamp.number)},
                    {"Unit", symbol != nullptr ? symbol : ""}};
    if (whole.valid) {
        picture.text.push_back({"FrameMinimum", Number(KrLib_KelvinToUnit(whole.minKelvin, options_.unit))});
        picture.text.push_back({"FrameMaximum", Number(KrLib_KelvinToUnit(whole.maxKelvin, options_.unit))});
    }

    if (options_.colourBar && whole.valid) {
        double low = 0.0;
        double high = 0.0;
        ColourRange(handle_, options_.mode, whole, low, high);
        picture.withColourBar = true;
        picture.colourBar.colours = barColours_;
        picture.colourBar.lowLabel = Temperature(low);
        picture.colourBar.highLabel = Temperature(high);
        picture.text.push_back({"ColourBarLow", Number(KrLib_KelvinToUnit(low, options_.unit))});
        picture.text.push_back({"ColourBarHigh", Number(KrLib_KelvinToUnit(high, options_.unit))});
    }
    // The maximum's marker is pushed before the minimum's.
    if (options_.markers && whole.valid) {
        picture.markers.push_back(formats::PictureMarker{static_cast<int>(whole.maxX), static_cast<int>(whole.maxY),
                                                         Temperature(whole.maxKelvin)});
        picture.markers.push_back(formats::PictureMarker{static_cast<int>(whole.minX), static_cast<int>(whole.minY),
                                                         Temperature(whole.minKelvin)});
    }
    // summaries_ is kept between frames so the vector is reused. Each entry lines up by index with
    // options_.regions.
    MeasureRegions(frame, options_.regions, summaries_);
    for (size_t i = 0; i < options_.regions.size(); ++i) {
        const KrRegion& region = options_.regions[i];
        formats::PictureRegion outline;
        outline.kind = region.kind;
        // Only the first `count` points of the region are copied.
        outline.x.assign(region.x, region.x + region.count);
        outline.y.assign(region.y, region.y + region.count);
        const RegionSummary& s = summaries_[i];
        char label[160];
        if (s.valid) {
            // A region's label names its 1-based number, its mean with the unit, and its extremes
            // without it, for example "R1 mean 31.4 °C (29.0 to 33.5)". snprintf cuts off anything
            // past 159 characters.
            std::snprintf(label, sizeof label, "R%zu mean %s (%.1f to %.1f)", i + 1, Temperature(s.meanKelvin).c_str(),
                          KrLib_KelvinToUnit(s.minKelvin, options_.unit), KrLib_KelvinToUnit(s.maxKelvin, options_.unit));
        } else {
            std::snprintf(label, sizeof label, "R%zu", i + 1);
        }
        outline.label = label;
        picture.regions.push_back(std::move(outline));
    }
}

} // namespace korvan::exporter
