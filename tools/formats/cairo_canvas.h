// A Cairo image surface with its context, owned together, and its conversion to RGB bytes.
#ifndef KORVAN_TOOLS_FORMATS_CAIRO_CANVAS_H
#define KORVAN_TOOLS_FORMATS_CAIRO_CANVAS_H

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::formats {

class CairoCanvas {
public:
    CairoCanvas(unsigned width, unsigned height);
    ~CairoCanvas();
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    bool Ok() const;
    cairo_t* Context() const { return context_; }
    cairo_surface_t* Surface() const { return surface_; }

    // Text in the kit's font (DejaVu Sans, from fonts-dejavu-core) at `size` pixels.
    void UseFont(double size, bool bold = false);
    void SetColour(uint32_t rgb, double alpha = 1.0);
    // Text with a dark halo so it reads on any colour; (x, y) is the left end of its baseline.
    void OutlinedText(double x, double y, const std::string& text, uint32_t rgb);
    double TextWidth(const std::string& text);

    // The finished drawing as RGB bytes, rows without gaps.
    void ToRgb(std::vector<unsigned char>& rgb) const;

private:
    unsigned width_;
    unsigned height_;
    cairo_surface_t* surface_;
    cairo_t* context_;
};

// Frees the process-wide font caches of Cairo and fontconfig, which otherwise live until the process
// ends (and show up as leaks under LeakSanitizer). Call once at exit, when no thread draws any more.
void ReleaseFontCaches();

} // namespace korvan::formats

#endif // KORVAN_TOOLS_FORMATS_CAIRO_CANVAS_H
