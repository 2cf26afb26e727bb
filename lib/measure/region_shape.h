// The pixels of a measurement region, clipped to the frame: areas as row spans in row order, lines
// as their Bresenham pixels in order from the first vertex.
#ifndef KORVAN_MEASURE_REGION_SHAPE_H
#define KORVAN_MEASURE_REGION_SHAPE_H

#include "korvan.h"

#include <cstdint>

namespace korvan::measure {

// Pixels x0..x1 (inclusive) of one row.
struct Span {
    uint32_t x0;
    uint32_t x1;
};

// Even-odd polygons of up to KR_REGION_MAX_VERTICES vertices cross a row at most that often.
constexpr unsigned kMaxSpansPerRow = KR_REGION_MAX_VERTICES / 2;

// An area region (point, rectangle, ellipse, polygon) prepared for row-by-row visiting.
class AreaShape {
public:
    // False when the region is not a well-formed area (kind, vertex count).
    bool Prepare(const KrRegion& region, uint32_t width, uint32_t height);

    // The rows that may hold pixels, already clipped; empty when firstRow > lastRow.
    int64_t firstRow() const { return firstRow_; }
    int64_t lastRow() const { return lastRow_; }

    // Writes the clipped spans of row y, left to right, into spans; returns how many.
    unsigned RowSpans(int64_t y, Span* spans) const;

private:
    unsigned RectangleSpans(Span* spans) const;
    unsigned EllipseSpans(int64_t y, Span* spans) const;
    unsigned PolygonSpans(int64_t y, Span* spans) const;
    unsigned ClipSpan(int64_t x0, int64_t x1, Span* span) const;

    const KrRegion* region_ = nullptr;
    uint32_t width_ = 0;
    int64_t firstRow_ = 0;
    int64_t lastRow_ = -1;
    int64_t left_ = 0, right_ = 0; // rectangle columns, unclipped
};

// Calls visit(y, span) for every span of the region in row order; the number of pixels visited.
template <class Visit>
uint64_t ForEachSpan(const AreaShape& shape, Visit visit)
{
    uint64_t pixels = 0;
    Span spans[kMaxSpansPerRow];
    for (int64_t y = shape.firstRow(); y <= shape.lastRow(); ++y) {
        const unsigned count = shape.RowSpans(y, spans);
        for (unsigned i = 0; i < count; ++i) {
            visit(static_cast<uint32_t>(y), spans[i]);
            pixels += spans[i].x1 - spans[i].x0 + 1;
        }
    }
    return pixels;
}

// A line region's pixels that lie in the frame. Bresenham's pixels of the whole segment, of which
// only the visible run is walked, so a line reaching far outside the frame costs nothing extra.
class LinePixels {
public:
    // False when the region is not a line of two vertices.
    bool Prepare(const KrRegion& region, uint32_t width, uint32_t height);

    // Pixels of the line inside the frame.
    uint32_t count() const;

    // Calls visit(x, y) for every pixel inside the frame, in order from the first vertex.
    template <class Visit>
    void ForEach(Visit visit) const
    {
        for (int64_t i = first_; i <= last_; ++i) {
            int64_t x, y;
            At(i, &x, &y);
            if (x >= 0 && y >= 0 && x < width_ && y < height_)
                visit(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        }
    }

private:
    void At(int64_t step, int64_t* x, int64_t* y) const;

    int64_t x0_ = 0, y0_ = 0, dMajor_ = 0, dMinor_ = 0;
    int sx_ = 1, sy_ = 1;
    bool xMajor_ = true;
    int64_t width_ = 0, height_ = 0;
    int64_t first_ = 0, last_ = -1; // steps along the major axis that stay inside it
};

} // namespace korvan::measure

#endif // KORVAN_MEASURE_REGION_SHAPE_H
