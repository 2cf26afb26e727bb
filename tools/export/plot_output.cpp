// The plot of the regions' minimum, mean and maximum over the recording's time, drawn with Cairo:
// one colour per region (mean solid, minimum and maximum dashed), FFC moments as grey lines.
#include "frame_measure.h"
#include "frame_output.h"
#include "frame_picture.h"

#include "cairo_canvas.h"
#include "png_writer.h"
#include "thermal_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvan::exporter {
namespace {

constexpr unsigned kWidth = 960;
constexpr unsigned kHeight = 540;
constexpr double kLeft = 78;
constexpr double kRight = 24;
constexpr double kTop = 40;
constexpr double kBottom = 56;
// Frames whose ffcState differs from this value count as being inside an FFC.
constexpr unsigned kNoFfcInProgress = 3;

// One frame's time and its region summaries, indexed like regions_.
struct Sample {
    double seconds;
    std::vector<RegionSummary> regions;
};

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals over `span`.
double NiceStep(double span, double count)
{
    // For span 7.3 and count 6: raw 1.22, power 1, so the step is 2. For span 0.9: raw 0.15, power
    // 0.1, so the step is 0.2.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * power)
            return m * power;
    }
    return 10 * power;
}

std::string TickText(double value, double step)
{
    char text[32];
    // The decimals follow the step: a step of 1 or more gives 0, 0.2 gives ceil(0.70) = 1, and
    // 0.05 gives ceil(1.30) = 2.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class PlotOutput : public FrameOutput {
public:
    PlotOutput(const ExportOptions& options, const OutputPlan& plan, CreatedFiles& files)
        : options_(options), files_(files)
    {
        // A copy, so the whole-frame region can be added without changing the options.
        regions_ = options.regions;
        samples_.reserve(plan.frames);
    }

    bool Add(const DecodedFrame& frame, std::string&) override
    {
        // When no region was given, the first frame's size sets one whole-frame region, which is
        // kept for every later frame.
        if (regions_.empty())
            regions_.push_back(WholeFrame(frame.width, frame.height));
        Sample sample{frame.stamp.seconds, {}};
        MeasureRegions(frame, regions_, sample.regions);
        samples_.push_back(std::move(sample));
        // Only the first frame of each run of FFC frames adds a moment, so an FFC spanning several
        // frames draws one line.
        const bool inFfc = frame.telemetry.ffcState != kNoFfcInProgress;
        if (inFfc && !lastInFfc_)
            ffcMoments_.push_back(frame.stamp.seconds);
        lastInFfc_ = inFfc;
        return true;
    }

    bool Finish(std::string& error) override
    {
        // Drawing waits for Finish because the axis ranges need every sample.
        formats::CairoCanvas canvas(kWidth, kHeight);
        if (!canvas.Ok()) {
            error = "cannot draw the plot";
            return false;
        }
        Draw(canvas);
        formats::PngImage image;
        std::vector<unsigned char> rgb;
        canvas.ToRgb(rgb);
        image.width = kWidth;
        image.height = kHeight;
        image.pixels = rgb.data();
        const char* symbol = KrLib_GetUnitSymbol(options_.unit);
        image.text = {{"Software", "libkorvan"}, {"Unit", symbol != nullptr ? symbol : ""}};
        // The file is listed before staging, so the list keeps its order even when staging fails.
        files_.Add(options_.plotPath);
        const std::string path = files_.Stage(options_.plotPath, error);
        // image.pixels points into rgb, which lives until WritePng returns.
        return !path.empty() && formats::WritePng(path, image, error);
    }

private:
    double Value(double kelvin) const { return KrLib_KelvinToUnit(kelvin, options_.unit); }

    void Draw(formats::CairoCanvas& canvas)
    {
        cairo_t* cr = canvas.Context();
        canvas.SetColour(0xFFFFFF);
        cairo_paint(cr);

        // Ranges of both axes.
        double t0 = samples_.empty() ? 0.0 : samples_.front().seconds;
        double t1 = samples_.empty() ? 1.0 : samples_.back().seconds;
        // With no samples, one sample, or times that do not increase, the span is widened to one
        // second so that px never divides by zero.
        if (t1 <= t0)
            t1 = t0 + 1.0;
        double lo = INFINITY;
        double hi = -INFINITY;
        for (const Sample& s : samples_) {
            for (const RegionSummary& r : s.regions) {
                if (r.valid) {
                    lo = std::min(lo, Value(r.minKelvin));
                    hi = std::max(hi, Value(r.maxKelvin));
                }
            }
        }
        // Also true when no summary was valid (lo stays +inf, hi -inf).
        if (!(lo <= hi)) {
            lo = 0.0;
            hi = 1.0;
        }
        // At least one degree (or kelvin) tall, so that sensor noise does not fill the plot.
        if (hi - lo < 1.0) {
            // For lo 20.3 and hi 20.6, the middle is 20.45, giving 19.95 to 20.95.
            const double middle = (hi + lo) / 2;
            lo = middle - 0.5;
            hi = middle + 0.5;
        }
        // Continuing: NiceStep(1.0, 6) is 0.2, lo becomes floor(99.75)·0.2 = 19.8, and hi becomes
        // ceil(104.75)·0.2 = 21.0. The max keeps at least one step of height.
        const double yStep = NiceStep(hi - lo, 6);
        lo = std::floor(lo / yStep) * yStep;
        hi = std::max(lo + yStep, std::ceil(hi / yStep) * yStep);
        const double xStep = NiceStep(t1 - t0, 8);

        const double plotW = kWidth - kLeft - kRight;
        const double plotH = kHeight - kTop - kBottom;
        auto px = [&](double t) { return kLeft + (t - t0) / (t1 - t0) * plotW; };
        auto py = [&](double v) { return kTop + (hi - v) / (hi - lo) * plotH; };

        // Grid, ticks and axis labels.
        canvas.UseFont(12);
        cairo_set_line_width(cr, 1.0);
        // The half-step margin stops floating-point drift from dropping the top grid line.
        for (double v = lo; v <= hi + yStep / 2; v += yStep) {
            canvas.SetColour(0xE0E0E0);
            // Rounding and adding 0.5 puts a one-pixel line on pixel centres, so it stays sharp.
            cairo_move_to(cr, kLeft, std::round(py(v)) + 0.5);
            cairo_line_to(cr, kLeft + plotW, std::round(py(v)) + 0.5);
            cairo_stroke(cr);
            const std::string text = TickText(v, yStep);
            canvas.SetColour(0x303030);
            cairo_move_to(cr, kLeft - 6 - canvas.TextWidth(text), py(v) + 4);
            cairo_show_text(cr, text.c_str());
        }
        // Ticks start at the first multiple of xStep at or after t0; the small margin keeps a tick
        // that lies exactly on t1.
        for (double t = std::ceil(t0 / xStep) * xStep; t <= t1 + xStep / 1000; t += xStep) {
            canvas.SetColour(0xE0E0E0);
            cairo_move_to(cr, std::round(px(t)) + 0.5, kTop);
            cairo_line_to(cr, std::round(px(t)) + 0.5, kTop + plotH);
            cairo_stroke(cr);
            const std::string text = TickText(t, xStep);
            canvas.SetColour(0x303030);
            cairo_move_to(cr, px(t) - canvas.TextWidth(text) / 2, kTop + plotH + 16);
            cairo_show_text(cr, text.c_str());
        }
        const char* symbol = KrLib_GetUnitSymbol(options_.unit);
        char yLabel[48];
        // Kelvin is written without a degree sign; every other unit gets one.
        std::snprintf(yLabel, sizeof yLabel, options_.unit == KR_UNIT_KELVIN ? "temperature (%s)" : "temperature (\u00B0%s)",
                      symbol != nullptr ? symbol : "");
        canvas.UseFont(13);
        canvas.SetColour(0x303030);
        const std::string xLabel = "time (s)";
        cairo_move_to(cr, kLeft + plotW / 2 - canvas.TextWidth(xLabel) / 2, kHeight - 14);
        cairo_show_text(cr, xLabel.c_str());
        // The save and restore undo the rotation used for the vertical label.
        cairo_save(cr);
        cairo_move_to(cr, 20, kTop + plotH / 2 + canvas.TextWidth(yLabel) / 2);
        cairo_rotate(cr, -M_PI / 2);
        cairo_show_text(cr, yLabel);
        cairo_restore(cr);

        // FFC moments.
        const double dash[] = {4.0, 4.0};
        for (const double t : ffcMoments_) {
            canvas.SetColour(0x909090);
            cairo_set_dash(cr, dash, 2, 0);
            cairo_move_to(cr, std::round(px(t)) + 0.5, kTop);
            cairo_line_to(cr, std::round(px(t)) + 0.5, kTop + plotH);
            cairo_stroke(cr);
            // The dash is reset so the text and later strokes are solid.
            cairo_set_dash(cr, nullptr, 0, 0);
            canvas.UseFont(11);
            cairo_move_to(cr, px(t) + 3, kTop + 12);
            cairo_show_text(cr, "FFC");
        }

        // One colour per region: mean solid, minimum and maximum dashed.
        cairo_save(cr);
        cairo_rectangle(cr, kLeft, kTop, plotW, plotH);
        cairo_clip(cr);
        for (size_t r = 0; r < regions_.size(); ++r) {
            const uint32_t colour = DarkRegionColour(static_cast<unsigned>(r));
            // Series 0 is the minimum, 1 the mean (wider and solid) and 2 the maximum.
            for (int series = 0; series < 3; ++series) {
                canvas.SetColour(colour);
                cairo_set_line_width(cr, series == 1 ? 2.0 : 1.2);
                if (series != 1)
                    cairo_set_dash(cr, dash, 2, 0);
                bool drawing = false;
                for (const Sample& s : samples_) {
                    const RegionSummary& v = s.regions[r];
                    // An invalid summary ends the current line, so the gap shows instead of a
                    // joining segment.
                    if (!v.valid) {
                        drawing = false;
                        continue;
                    }
                    const double k = series == 0 ? v.minKelvin : series == 1 ? v.meanKelvin : v.maxKelvin;
                    if (drawing)
                        cairo_line_to(cr, px(s.seconds), py(Value(k)));
                    else
                        cairo_move_to(cr, px(s.seconds), py(Value(k)));
                    drawing = true;
                }
                // A path of one move_to strokes nothing, so a tiny segment with round caps five
                // pixels wide is drawn as a dot.
                if (samples_.size() == 1) { // a single frame: a dot
                    cairo_rel_line_to(cr, 0.01, 0);
                    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                    cairo_set_line_width(cr, 5);
                }
                cairo_stroke(cr);
                cairo_set_dash(cr, nullptr, 0, 0);
            }
        }
        cairo_restore(cr);

        // Frame and legend.
        canvas.SetColour(0x303030);
        cairo_set_line_width(cr, 1.0);
        cairo_rectangle(cr, kLeft + 0.5, kTop + 0.5, plotW, plotH);
        cairo_stroke(cr);
        canvas.UseFont(12);
        double x = kLeft;
        for (size_t r = 0; r < regions_.size(); ++r) {
            char text[32];
            // "(frame)" marks the whole-frame region used when the options named no regions.
            std::snprintf(text, sizeof text, options_.regions.empty() ? "R%zu (frame)" : "R%zu", r + 1);
            canvas.SetColour(DarkRegionColour(static_cast<unsigned>(r)));
            cairo_set_line_width(cr, 2.0);
            cairo_move_to(cr, x, 22);
            cairo_line_to(cr, x + 22, 22);
            cairo_stroke(cr);
            canvas.SetColour(0x303030);
            cairo_move_to(cr, x + 27, 26);
            cairo_show_text(cr, text);
            // Each entry takes the 22-pixel swatch, the gaps and its text width.
            x += 40 + canvas.TextWidth(text);
        }
        const std::string note = "solid: mean, dashed: minimum and maximum";
        canvas.SetColour(0x606060);
        cairo_move_to(cr, kLeft + plotW - canvas.TextWidth(note), 26);
        cairo_show_text(cr, note.c_str());
    }

    // The region palette, darkened to read on white.
    static uint32_t DarkRegionColour(unsigned index)
    {
        const uint32_t c = formats::RegionColour(index);
        // Each channel is scaled to 70 %, so 0xFF becomes 178 (0xB2).
        const uint32_t r = ((c >> 16) & 0xFF) * 7 / 10;
        const uint32_t g = ((c >> 8) & 0xFF) * 7 / 10;
        const uint32_t b = (c & 0xFF) * 7 / 10;
        return (r << 16) | (g << 8) | b;
    }

    // Both are references: the options and the file list must outlive this output.
    const ExportOptions& options_;
    CreatedFiles& files_;
    std::vector<KrRegion> regions_;
    std::vector<Sample> samples_;
    std::vector<double> ffcMoments_;
    bool lastInFfc_ = false;
};

} // namespace

std::unique_ptr<FrameOutput> MakePlotOutput(const ExportOptions& options, const OutputPlan& plan, CreatedFiles& files)
{
    return std::make_unique<PlotOutput>(options, plan, files);
}

} // namespace korvan::exporter
