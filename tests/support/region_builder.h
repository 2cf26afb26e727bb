// Measurement regions for tests, from a kind and a flat list of vertex coordinates.
#ifndef KORVAN_TESTS_SUPPORT_REGION_BUILDER_H
#define KORVAN_TESTS_SUPPORT_REGION_BUILDER_H

#include "korvan.h"

#include <vector>

namespace korvan::test {

// A region of `kind` with the vertices x0, y0, x1, y1, ... (at most KR_REGION_MAX_VERTICES are kept;
// `count` is set from the list so tests can pass an illegal number).
inline KrRegion MakeRegion(unsigned kind, const std::vector<int>& xy)
{
    KrRegion region{};
    region.kind = kind;
    region.count = static_cast<unsigned>(xy.size() / 2);
    for (unsigned i = 0; i < region.count && i < KR_REGION_MAX_VERTICES; ++i) {
        region.x[i] = xy[2 * i];
        region.y[i] = xy[2 * i + 1];
    }
    return region;
}

// The rectangle with corners (x1, y1) and (x2, y2), both inclusive.
inline KrRegion Rectangle(int x1, int y1, int x2, int y2)
{
    return MakeRegion(KR_REGION_RECTANGLE, {x1, y1, x2, y2});
}

} // namespace korvan::test

#endif // KORVAN_TESTS_SUPPORT_REGION_BUILDER_H
