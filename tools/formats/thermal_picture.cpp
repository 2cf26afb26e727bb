// The colour picture of a frame, drawn with Cairo: image, colour bar, markers, region outlines.
#include "thermal_picture.h"

#include "cairo_canvas.h"

#include "korvan.h"

#include <algorithm>
#include <cmath>

namespace korvan::formats {
namespace {

// Fills the colour bar panel and any part of the canvas the image does not cover.
constexpr uint32_t kBackground = 0x202020;
constexpr uint32_t kTextColour = 0xFFFFFF;

// Sizes that grow with the picture, so that labels stay readable on a magnified image and fit a
// small one.
struct Metrics {
    // Pixel size of label text; margin and barWidth are derived from it.
    double font;
    double margin;
    double barWidth;
};

Metrics MetricsFor(unsigned imageHeight)
{
    // For example, height 120 gives 6.7, clamped to 8, so margin is round(4.8) = 5 and barWidth
    // round(9.6) = 10; height 480 gives 26.7, clamped to 16, margin 10, barWidth 19.
    const double font = std::clamp(imageHeight / 18.0, 8.0, 16.0);
    return Metrics{font, std::round(font * 0.6), std::round(font * 1.2)};
}

// The panel must be sized before the real canvas exists, so a throwaway canvas measures the
// labels: margin, bar, half a margin, the wider label, margin, rounded up to whole pixels.
double PanelWidth(CairoCanvas& measure, const PictureInput& input, const Metrics& m)
{
    if (!input.withColourBar)
        return 0.0;
    measure.UseFont(m.font);
    const double labels =
        std::max(measure.TextWidth(input.colourBar.lowLabel), measure.TextWidth(input.colourBar.highLabel));
    return std::ceil(m.margin + m.barWidth + m.margin * 0.5 + labels + m.margin);
}

// The image is written straight into the surface memory, so flush comes first and mark_dirty
// after, keeping Cairo's view of the pixels consistent. Each pixel becomes one 32-bit word
// 0xRRGGBB, the layout of Cairo's 32-bit image formats. Rows advance by the stride, and only the
// first input.width words of a row are filled, leaving the panel part alone.
void DrawImage(CairoCanvas& canvas, const PictureInput& input)
{
    cairo_surface_t* surface = canvas.Surface();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* in = input.rgb;
    for (unsigned y = 0; y < input.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (unsigned x = 0; x < input.width; ++x, in += 3)
            row[x] = (static_cast<uint32_t>(in[0]) << 16) | (static_cast<uint32_t>(in[1]) << 8) | in[2];
    }
    cairo_surface_mark_dirty(surface);
}

// The bar runs from the lowest colour at the bottom to the highest at the top, end labels beside it.
void DrawColourBar(CairoCanvas& canvas, const PictureInput& input, const Metrics& m)
{
    const ColourBar& bar = input.colourBar;
    if (bar.colours.empty())
        return;
    cairo_t* cr = canvas.Context();
    const double left = input.width + m.margin;
    const double top = m.margin;
    // At least one pixel tall, even when the margins exceed the image height.
    const double height = std::max(1.0, input.height - 2 * m.margin);
    const size_t n = bar.colours.size();
    for (size_t i = 0; i < n; ++i) {
        // Colour i fills the i-th band counted from the bottom: with n = 4, height 100 and top 5,
        // colour 0 starts at y 80 and colour 3 at y 5. The extra half pixel of height overlaps the
        // next band so no seam shows between them.
        const double y0 = top + height * (1.0 - static_cast<double>(i + 1) / n);
        canvas.SetColour(bar.colours[i]);
        cairo_rectangle(cr, left, y0, m.barWidth, height / n + 0.5);
        cairo_fill(cr);
    }
    canvas.SetColour(0xC0C0C0);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset puts the 1-pixel frame line on pixel centres, so it stays sharp and
    // just outside the bands.
    cairo_rectangle(cr, left - 0.5, top - 0.5, m.barWidth + 1, height + 1);
    cairo_stroke(cr);

    canvas.UseFont(m.font);
    const double textX = left + m.barWidth + m.margin * 0.5;
    canvas.SetColour(kTextColour);
    // The high label's baseline sits 0.8 font below the bar top so its glyphs start near the top;
    // the low label's baseline is at the bar bottom.
    cairo_move_to(cr, textX, top + m.font * 0.8);
    cairo_show_text(cr, bar.highLabel.c_str());
    cairo_move_to(cr, textX, top + height);
    cairo_show_text(cr, bar.lowLabel.c_str());
}

double Centre(int pixel, unsigned scale)
{
    // Middle of a source pixel in picture coordinates: pixel 2 at scale 3 gives 7.5, the centre of
    // picture pixels 6 to 8.
    return (pixel + 0.5) * scale;
}

void DrawMarker(CairoCanvas& canvas, const PictureInput& input, const PictureMarker& marker, const Metrics& m)
{
    cairo_t* cr = canvas.Context();
    const double x = Centre(marker.x, input.scale);
    const double y = Centre(marker.y, input.scale);
    const double arm = std::max(3.0, m.font * 0.6);
    // A wide black stroke under a narrow white one keeps the cross visible on both light and dark
    // colours.
    for (const auto& [width, colour] : {std::pair{3.0, 0x000000u}, std::pair{1.2, 0xFFFFFFu}}) {
        canvas.SetColour(colour);
        cairo_set_line_width(cr, width);
        cairo_move_to(cr, x - arm, y);
        cairo_line_to(cr, x + arm, y);
        cairo_move_to(cr, x, y - arm);
        cairo_line_to(cr, x, y + arm);
        cairo_stroke(cr);
    }
    canvas.UseFont(m.font);
    const double width = canvas.TextWidth(marker.label);
    // Beside the cross, kept inside the image.
    double textX = x + arm + 2;
    // When the label would pass the image's right edge, not the panel's, it moves to the left of
    // the cross.
    if (textX + width > input.width)
        textX = x - arm - 2 - width;
    double textY = y + m.font * 0.35;
    // The baseline stays at least one font size from the top so the text is not cut, and two
    // pixels above the bottom.
    textY = std::clamp(textY, m.font, static_cast<double>(input.height) - 2);
    canvas.OutlinedText(std::max(0.0, textX), textY, marker.label, kTextColour);
}

void OutlinePath(cairo_t* cr, const PictureRegion& region, unsigned scale)
{
    const double s = scale;
    switch (region.kind) {
    case KR_REGION_POINT:
        // A square one picture pixel larger on each side than the scaled source pixel, so the
        // outline does not cover the pixel itself.
        cairo_rectangle(cr, region.x[0] * s - 1, region.y[0] * s - 1, s + 2, s + 2);
        break;
    case KR_REGION_RECTANGLE:
    case KR_REGION_ELLIPSE: {
        const double x0 = std::min(region.x[0], region.x[1]) * s;
        const double y0 = std::min(region.y[0], region.y[1]) * s;
        // Corners are inclusive: x from 2 to 4 at scale 3 gives x0 = 6 and w = 9.
        const double w = (std::abs(region.x[1] - region.x[0]) + 1) * s;
        const double h = (std::abs(region.y[1] - region.y[0]) + 1) * s;
        if (region.kind == KR_REGION_RECTANGLE) {
            cairo_rectangle(cr, x0, y0, w, h);
        } else {
            // save and restore confine the unit-circle scaling to building the arc, so the later
            // strokes keep their line widths.
            cairo_save(cr);
            cairo_translate(cr, x0 + w / 2, y0 + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
        }
        break;
    }
    // With no current point, cairo_line_to acts as a move, so the first vertex starts the path.
    default: // polygon and line: through the pixel centres
        for (size_t i = 0; i < region.x.size(); ++i)
            cairo_line_to(cr, Centre(region.x[i], scale), Centre(region.y[i], scale));
        if (region.kind == KR_REGION_POLYGON)
            cairo_close_path(cr);
        break;
    }
}

void DrawRegion(CairoCanvas& canvas, const PictureInput& input, const PictureRegion& region, unsigned index,
                const Metrics& m)
{
    // Regions with no vertices or with unequal coordinate lists are not drawn.
    if (region.x.empty() || region.x.size() != region.y.size())
        return;
    if ((region.kind == KR_REGION_RECTANGLE || region.kind == KR_REGION_ELLIPSE || region.kind == KR_REGION_LINE) &&
        region.x.size() < 2)
        return;
    cairo_t* cr = canvas.Context();
    // Clears any path left by earlier drawing, which OutlinePath would otherwise extend.
    cairo_new_path(cr);
    OutlinePath(cr, region, input.scale);
    canvas.SetColour(0x000000, 0.7);
    cairo_set_line_width(cr, 3.0);
    // The path is kept so the coloured line is drawn over the dark, wider one on exactly the same
    // outline.
    cairo_stroke_preserve(cr);
    canvas.SetColour(RegionColour(index));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);

    // The label above the region's topmost vertex, or below it at the top edge.
    canvas.UseFont(m.font * 0.9);
    const int top = *std::min_element(region.y.begin(), region.y.end());
    const int left = *std::min_element(region.x.begin(), region.x.end());
    double textY = top * static_cast<double>(input.scale) - 3;
    // A baseline above the top less than one font size from the edge would be cut off, so the
    // label moves below the region's lowest vertex instead.
    if (textY < m.font)
        textY = (*std::max_element(region.y.begin(), region.y.end()) + 1) * static_cast<double>(input.scale) + m.font;
    const double width = canvas.TextWidth(region.label);
    // Keeps the label within the image width; the outer max keeps the range valid when the label
    // is wider than the image.
    const double textX = std::clamp(left * static_cast<double>(input.scale), 0.0,
                                    std::max(0.0, static_cast<double>(input.width) - width));
    canvas.OutlinedText(textX, textY, region.label, RegionColour(index));
}

} // namespace

uint32_t RegionColour(unsigned index)
{
    static constexpr uint32_t kPalette[] = {0x00E5FF, 0x76FF03, 0xFF4081, 0xFFEA00, 0xB388FF, 0xFF9100};
    // Indices wrap through the six colours: region 7 gets the same colour as region 1.
    return kPalette[index % (sizeof kPalette / sizeof kPalette[0])];
}

bool RenderPicture(const PictureInput& input, RgbPicture& out, std::string& error)
{
    // A zero scale is rejected along with empty input because markers and regions are placed by
    // multiplying by it.
    if (input.rgb == nullptr || input.width == 0 || input.height == 0 || input.scale == 0) {
        error = "empty image";
        return false;
    }
    const Metrics m = MetricsFor(input.height);
    double panel = 0.0;
    {
        // The measuring canvas lives only in this block, so it is gone before the full canvas is
        // allocated.
        CairoCanvas measure(1, 1);
        panel = PanelWidth(measure, input, m);
    }
    // panel is already whole after ceil, so the conversion drops nothing.
    out.width = input.width + static_cast<unsigned>(panel);
    out.height = input.height;
    CairoCanvas canvas(out.width, out.height);
    if (!canvas.Ok()) {
        error = "cannot draw: " + std::string(cairo_status_to_string(cairo_status(canvas.Context())));
        return false;
    }
    canvas.SetColour(kBackground);
    cairo_paint(canvas.Context());
    DrawImage(canvas, input);
    for (size_t i = 0; i < input.regions.size(); ++i)
        DrawRegion(canvas, input, input.regions[i], static_cast<unsigned>(i), m);
    for (const PictureMarker& marker : input.markers)
        DrawMarker(canvas, input, marker, m);
    if (input.withColourBar)
        DrawColourBar(canvas, input, m);
    // Cairo's error state persists, so one check after all drawing catches a failure in any step.
    if (!canvas.Ok()) {
        error = "cannot draw: " + std::string(cairo_status_to_string(cairo_status(canvas.Context())));
        return false;
    }
    canvas.ToRgb(out.rgb);
    return true;
}

namespace {

// The PNG refers to picture's bytes without copying, and grey16 keeps its default false, so it is
// written as 8-bit RGB; picture must outlive the write.
PngImage AsPng(const RgbPicture& picture, const PictureInput& input)
{
    PngImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = picture.rgb.data();
    image.text = input.text;
    return image;
}

} // namespace

bool WritePicture(const std::string& path, const PictureInput& input, std::string& error)
{
    RgbPicture picture;
    // Either step fills error when it fails, and the PNG step runs only after rendering succeeded.
    return RenderPicture(input, picture, error) && WritePng(path, AsPng(picture, input), error);
}

bool EncodePicture(Bytes& out, const PictureInput& input, std::string& error)
{
    RgbPicture picture;
    return RenderPicture(input, picture, error) && EncodePng(out, AsPng(picture, input), error);
}

} // namespace korvan::formats
