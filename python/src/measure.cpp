// Measurement of frames: korvan.Region, Frame.stats() and Frame.profile() through the library's
// measurement functions, on the frame's own table.
#include "frame.h"

#include <pybind11/stl.h>

#include <utility>
#include <vector>

namespace py = pybind11;

namespace korvan::python {

namespace {

using Vertex = std::pair<int, int>;

// Vertices are copied into the fixed x and y arrays of KrRegion. A list longer than
// KR_REGION_MAX_VERTICES is refused before any index could pass their end. The value-initialised
// region leaves unused vertex slots at zero.
KrRegion MakeRegion(unsigned int kind, const std::vector<Vertex>& vertices)
{
    if (vertices.size() > KR_REGION_MAX_VERTICES)
        throw StatusError{KR_STATUS_INVALID_VALUE, "a region has at most " + std::to_string(KR_REGION_MAX_VERTICES) + " vertices"};
    KrRegion region{};
    region.kind = kind;
    region.count = static_cast<unsigned int>(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        region.x[i] = vertices[i].first;
        region.y[i] = vertices[i].second;
    }
    return region;
}

// The statistics of an area region, in kelvin.
struct Stats {
    // Temperatures are in kelvin, as the library reports them. Positions are (x, y) pixel pairs.
    unsigned int pixels = 0;
    double min = 0, max = 0, mean = 0, std = 0, median = 0;
    Vertex minPosition, maxPosition;
    std::vector<std::pair<double, double>> percentiles; // (p, kelvin)
};

Stats Measure(Frame& frame, const std::optional<KrRegion>& region, const std::vector<double>& percentiles)
{
    // This is the whole frame as an inclusive rectangle, used when no region is given. A 160x120
    // frame gives corners (0, 0) and (159, 119).
    const KrRegion whole = MakeRegion(KR_REGION_RECTANGLE, {{0, 0}, {static_cast<int>(frame.width()) - 1,
                                                                      static_cast<int>(frame.height()) - 1}});
    // There is one output per requested percentile, in the same order. It is passed to the library
    // with the count, so an empty list passes a count of 0.
    std::vector<double> kelvin(percentiles.size());
    KrRegionStats s{};
    // frame.tableWords() raises for a frame without a table, before the library is called. Check
    // gets the status and the context text.
    Check(KrLib_MeasureTableRegion(frame.tableWords(), frame.width(), frame.height(), frame.resolution(),
                                   region ? &*region : &whole, percentiles.data(),
                                   static_cast<unsigned int>(percentiles.size()), kelvin.data(), &s),
          "measuring the region");
    Stats out;
    out.pixels = s.pixels;
    out.min = s.minKelvin;
    out.max = s.maxKelvin;
    out.mean = s.meanKelvin;
    out.std = s.stdKelvin;
    out.median = s.medianKelvin;
    // The library's coordinates are converted to int so they become Python (x, y) tuples.
    out.minPosition = {static_cast<int>(s.minX), static_cast<int>(s.minY)};
    out.maxPosition = {static_cast<int>(s.maxX), static_cast<int>(s.maxY)};
    // Each requested p is paired with the kelvin value the library wrote at the same index.
    for (size_t i = 0; i < percentiles.size(); ++i)
        out.percentiles.emplace_back(percentiles[i], kelvin[i]);
    return out;
}

py::array_t<double> Profile(Frame& frame, const KrRegion& line)
{
    unsigned int pixels = 0;
    // The library is offered width + height values of room, 280 for a 160x120 frame. It reports in
    // pixels how many it filled.
    const unsigned int capacity = frame.width() + frame.height();
    std::vector<double> kelvin(capacity);
    Check(KrLib_MeasureTableLine(frame.tableWords(), frame.width(), frame.height(), frame.resolution(), &line,
                                 kelvin.data(), capacity, &pixels),
          "measuring the line");
    // Only the first `pixels` values are copied into the new numpy array. This matters because the
    // vector is freed on return.
    return py::array_t<double>(static_cast<py::ssize_t>(pixels), kelvin.data());
}

} // namespace

void RegisterMeasure(py::module_& module)
{
    py::class_<KrRegion>(module, "Region", R"(A region of a frame in pixel coordinates (x to the right, y down, from 0).

Made by Region.point, Region.rect, Region.ellipse (opposite corners of its box, inclusive),
Region.polygon (3 to 64 vertices; a pixel counts when its centre is inside) and Region.line (for
Frame.profile). Regions are clipped to the frame.)")
        .def_static("point", [](int x, int y) { return MakeRegion(KR_REGION_POINT, {{x, y}}); }, py::arg("x"), py::arg("y"))
        .def_static("rect", [](int x0, int y0, int x1, int y1) { return MakeRegion(KR_REGION_RECTANGLE, {{x0, y0}, {x1, y1}}); },
                    py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"))
        .def_static("ellipse", [](int x0, int y0, int x1, int y1) { return MakeRegion(KR_REGION_ELLIPSE, {{x0, y0}, {x1, y1}}); },
                    py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"))
        .def_static("polygon", [](const std::vector<Vertex>& v) { return MakeRegion(KR_REGION_POLYGON, v); }, py::arg("vertices"))
        .def_static("line", [](int x0, int y0, int x1, int y1) { return MakeRegion(KR_REGION_LINE, {{x0, y0}, {x1, y1}}); },
                    py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"))
        .def_property_readonly("kind", [](const KrRegion& r) {
            // Kinds are looked up by index, and any kind of 5 or more reads as 'unknown'.
            static const char* kinds[] = {"point", "rect", "ellipse", "polygon", "line"};
            return std::string(r.kind < 5 ? kinds[r.kind] : "unknown");
        })
        .def_property_readonly("vertices", [](const KrRegion& r) {
            std::vector<Vertex> v;
            // Only the first count vertices are returned. Later array entries are ignored.
            for (unsigned int i = 0; i < r.count; ++i)
                v.emplace_back(r.x[i], r.y[i]);
            return v;
        });

    py::class_<Stats>(module, "Stats", "Statistics of a region, in kelvin (Frame.stats()).")
        .def_readonly("pixels", &Stats::pixels)
        .def_readonly("min", &Stats::min)
        .def_readonly("max", &Stats::max)
        .def_readonly("mean", &Stats::mean)
        .def_readonly("std", &Stats::std, "Standard deviation of the population.")
        .def_readonly("median", &Stats::median, "Nearest-rank median.")
        .def_readonly("min_position", &Stats::minPosition, "(x, y) of the coldest pixel, the first in row order.")
        .def_readonly("max_position", &Stats::maxPosition, "(x, y) of the hottest pixel, the first in row order.")
        .def_property_readonly("percentiles", [](const Stats& s) {
            py::dict d;
            for (const auto& [p, k] : s.percentiles)
                d[py::float_(p)] = k;
            return d;
        }, "{p: kelvin} of the percentiles asked for (nearest rank).")
        .def("__repr__", [](const Stats& s) {
            char text[200];
            // snprintf cuts the text at 200 bytes rather than writing past the buffer.
            std::snprintf(text, sizeof text, "Stats(pixels=%u, min=%.2f, max=%.2f, mean=%.2f, std=%.3f, median=%.2f)",
                          s.pixels, s.min, s.max, s.mean, s.std, s.median);
            return std::string(text);
        });

    // Frame was registered by RegisterFrame, which the module calls before RegisterMeasure. stats
    // and profile are attached to that existing class afterwards.
    auto frame = py::reinterpret_borrow<py::object>(module.attr("Frame"));
    // py::is_method binds the first argument as the Frame instance, so frame.stats() works like a
    // normal method.
    frame.attr("stats") = py::cpp_function(
        [](Frame& f, std::optional<KrRegion> region, const std::vector<double>& percentiles) {
            return Measure(f, region, percentiles);
        },
        py::is_method(frame), py::arg("region") = py::none(), py::arg("percentiles") = std::vector<double>{},
        "Statistics of a region (the whole frame when None) in kelvin, by the library's measurement; "
        "percentiles: a list of p from 0 to 100. korvan.InvalidValueError for a region outside the frame.");
    // The line is passed as given, and the library measures along it. Only its output count sets
    // the array's length.
    frame.attr("profile") = py::cpp_function([](Frame& f, const KrRegion& line) { return Profile(f, line); },
                                             py::is_method(frame), py::arg("line"),
                                             "Kelvin along a Region.line, from its first vertex (numpy float64).");
}

} // namespace korvan::python
