// Region geometry: which pixels of the frame a region covers.
//
// A vertex names a pixel, whose centre is at the vertex's integer coordinates. A rectangle and an
// ellipse take both corners of their bounding box inclusively; a polygon takes the pixels whose
// centres lie inside by the even-odd rule, with the usual half-open convention on its edges (a centre
// exactly on a left or top edge is inside, on a right or bottom edge outside), so polygons that share
// an edge never share a pixel.
#include "measure/region_shape.h"

#include <algorithm>
#include <cmath>

namespace korvan::measure {
namespace {

using Wide = __int128;

// floor(a / b) for b > 0.
Wide FloorDiv(Wide a, Wide b)
{
    const Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

Wide CeilDiv(Wide a, Wide b)
{
    return -FloorDiv(-a, b);
}

bool VertexCountFits(const KrRegion& region)
{
    switch (region.kind) {
    case KR_REGION_POINT:
        return region.count == 1;
    case KR_REGION_RECTANGLE:
    case KR_REGION_ELLIPSE:
        return region.count == 2;
    case KR_REGION_POLYGON:
        return region.count >= 3 && region.count <= KR_REGION_MAX_VERTICES;
    default:
        return false;
    }
}

} // namespace

bool AreaShape::Prepare(const KrRegion& region, uint32_t width, uint32_t height)
{
    if (!VertexCountFits(region))
        return false;
    region_ = &region;
    width_ = width;
    int64_t top = region.y[0], bottom = region.y[0];
    left_ = right_ = region.x[0];
    for (unsigned i = 1; i < region.count; ++i) {
        top = std::min<int64_t>(top, region.y[i]);
        bottom = std::max<int64_t>(bottom, region.y[i]);
        left_ = std::min<int64_t>(left_, region.x[i]);
        right_ = std::max<int64_t>(right_, region.x[i]);
    }
    // Rows whose centre lies on the bottom edge hold no polygon pixel (half-open rule).
    if (region.kind == KR_REGION_POLYGON)
        --bottom;
    firstRow_ = std::max<int64_t>(top, 0);
    lastRow_ = std::min<int64_t>(bottom, int64_t{height} - 1);
    return true;
}

unsigned AreaShape::ClipSpan(int64_t x0, int64_t x1, Span* span) const
{
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, int64_t{width_} - 1);
    if (x0 > x1)
        return 0;
    *span = {static_cast<uint32_t>(x0), static_cast<uint32_t>(x1)};
    return 1;
}

unsigned AreaShape::RowSpans(int64_t y, Span* spans) const
{
    switch (region_->kind) {
    case KR_REGION_POINT:
    case KR_REGION_RECTANGLE:
        return RectangleSpans(spans);
    case KR_REGION_ELLIPSE:
        return EllipseSpans(y, spans);
    default:
        return PolygonSpans(y, spans);
    }
}

unsigned AreaShape::RectangleSpans(Span* spans) const
{
    return ClipSpan(left_, right_, spans);
}

// Centre pixel (x, y) is inside when ((2x - cx) / a)^2 + ((2y - cy) / b)^2 <= 1, all in half-pixel
// units: cx, cy twice the centre, a, b the box's width and height in pixels.
unsigned AreaShape::EllipseSpans(int64_t y, Span* spans) const
{
    const double cx = static_cast<double>(left_ + right_);
    const double a = static_cast<double>(right_ - left_ + 1);
    const double top = std::min<double>(region_->y[0], region_->y[1]);
    const double bottom = std::max<double>(region_->y[0], region_->y[1]);
    const double cy = top + bottom;
    const double b = bottom - top + 1;
    const double v = (2.0 * static_cast<double>(y) - cy) / b;
    const double rest = 1.0 - v * v;
    if (rest < 0)
        return 0;
    const double half = a * std::sqrt(rest);
    return ClipSpan(static_cast<int64_t>(std::ceil((cx - half) / 2)),
                    static_cast<int64_t>(std::floor((cx + half) / 2)), spans);
}

// Crossings of the row with the edges, exactly: an edge counts when the row lies in [its lower y,
// its upper y); a pixel is inside when an odd number of crossings lie right of its centre (strictly),
// so between crossings c0 <= c1 the inside pixels run from ceil(c0) to ceil(c1) - 1.
unsigned AreaShape::PolygonSpans(int64_t y, Span* spans) const
{
    int64_t crossings[KR_REGION_MAX_VERTICES];
    unsigned count = 0;
    const unsigned n = region_->count;
    for (unsigned i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = region_->x[i], yi = region_->y[i];
        const int64_t xj = region_->x[j], yj = region_->y[j];
        if ((yi > y) == (yj > y))
            continue;
        // ceil(xi + (y - yi) (xj - xi) / (yj - yi)), with a positive divisor.
        Wide num = static_cast<Wide>(y - yi) * (xj - xi);
        Wide den = yj - yi;
        if (den < 0) {
            num = -num;
            den = -den;
        }
        crossings[count++] = static_cast<int64_t>(xi + CeilDiv(num, den));
    }
    std::sort(crossings, crossings + count);
    unsigned spanCount = 0;
    for (unsigned i = 0; i + 1 < count; i += 2)
        spanCount += ClipSpan(crossings[i], crossings[i + 1] - 1, spans + spanCount);
    return spanCount;
}

bool LinePixels::Prepare(const KrRegion& region, uint32_t width, uint32_t height)
{
    if (region.kind != KR_REGION_LINE || region.count != 2)
        return false;
    width_ = width;
    height_ = height;
    const int64_t dx = int64_t{region.x[1]} - region.x[0];
    const int64_t dy = int64_t{region.y[1]} - region.y[0];
    x0_ = region.x[0];
    y0_ = region.y[0];
    sx_ = dx < 0 ? -1 : 1;
    sy_ = dy < 0 ? -1 : 1;
    xMajor_ = std::abs(dx) >= std::abs(dy);
    dMajor_ = xMajor_ ? std::abs(dx) : std::abs(dy);
    dMinor_ = xMajor_ ? std::abs(dy) : std::abs(dx);

    // Steps i whose major coordinate m0 + s i lies in [0, extent - 1].
    const int64_t m0 = xMajor_ ? x0_ : y0_;
    const int s = xMajor_ ? sx_ : sy_;
    const int64_t extent = xMajor_ ? width_ : height_;
    const int64_t lo = s > 0 ? -m0 : m0 - extent + 1;
    const int64_t hi = s > 0 ? extent - 1 - m0 : m0;
    first_ = std::max<int64_t>(lo, 0);
    last_ = std::min<int64_t>(hi, dMajor_);
    return true;
}

// Pixel `step` of the line: the minor coordinate is the major step times the slope, rounded to the
// nearest pixel (halves away from the first vertex), which is the pixel Bresenham's error term picks.
void LinePixels::At(int64_t step, int64_t* x, int64_t* y) const
{
    int64_t minor = 0;
    if (dMajor_ > 0)
        minor = static_cast<int64_t>(FloorDiv(static_cast<Wide>(2) * step * dMinor_ + dMajor_, Wide{2} * dMajor_));
    if (xMajor_) {
        *x = x0_ + sx_ * step;
        *y = y0_ + sy_ * minor;
    } else {
        *x = x0_ + sx_ * minor;
        *y = y0_ + sy_ * step;
    }
}

uint32_t LinePixels::count() const
{
    uint32_t pixels = 0;
    ForEach([&](uint32_t, uint32_t) { ++pixels; });
    return pixels;
}

} // namespace korvan::measure
