// A Cairo image surface with its context, owned together, and its conversion to RGB bytes.
#include "cairo_canvas.h"

#include <fontconfig/fontconfig.h>

namespace korvan::formats {

CairoCanvas::CairoCanvas(unsigned width, unsigned height)
    : width_(width), height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height))),
      context_(cairo_create(surface_))
{
}

CairoCanvas::~CairoCanvas()
{
    cairo_destroy(context_);
    cairo_surface_destroy(surface_);
}

bool CairoCanvas::Ok() const
{
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && cairo_status(context_) == CAIRO_STATUS_SUCCESS;
}

void CairoCanvas::UseFont(double size, bool bold)
{
    cairo_select_font_face(context_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context_, size);
}

void CairoCanvas::SetColour(uint32_t rgb, double alpha)
{
    // The colour is 0xRRGGBB, so 0xFF8000 gives 1.0, about 0.502 and 0.0.
    cairo_set_source_rgba(context_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                          alpha);
}

void CairoCanvas::OutlinedText(double x, double y, const std::string& text, uint32_t rgb)
{
    cairo_move_to(context_, x, y);
    // Turns the text into a path of glyph outlines, so the text can be both stroked and filled.
    cairo_text_path(context_, text.c_str());
    SetColour(0x000000, 0.8);
    cairo_set_line_width(context_, 2.5);
    cairo_set_line_join(context_, CAIRO_LINE_JOIN_ROUND);
    // Strokes a dark outline 2.5 wide and keeps the path. The fill that follows covers the inner
    // half of the stroke, leaving a 1.25-wide rim outside the letters.
    cairo_stroke_preserve(context_);
    SetColour(rgb);
    cairo_fill(context_);
}

double CairoCanvas::TextWidth(const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(context_, text.c_str(), &extents);
    // x_advance is how far the pen moves, spacing included, rather than the width of the ink.
    return extents.x_advance;
}

void CairoCanvas::ToRgb(std::vector<unsigned char>& rgb) const
{
    // Flushing makes any pending drawing reach memory before the pixels are read directly.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    rgb.resize(static_cast<size_t>(width_) * height_ * 3);
    unsigned char* out = rgb.data();
    for (unsigned y = 0; y < height_; ++y) {
        // Rows are stride bytes apart, and stride may exceed width * 4.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (unsigned x = 0; x < width_; ++x) {
            // Each pixel is a native-endian word with red in bits 16 to 23, so shifting gives R, G
            // and B on any byte order.
            const uint32_t pixel = row[x];
            *out++ = static_cast<unsigned char>(pixel >> 16);
            *out++ = static_cast<unsigned char>(pixel >> 8);
            *out++ = static_cast<unsigned char>(pixel);
        }
    }
}

void ReleaseFontCaches()
{
    // Both calls release global caches, so they belong after every canvas has been destroyed.
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace korvan::formats
