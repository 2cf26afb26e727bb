// The image and number outputs: a TIFF page or stack, and one PNG or CSV file per frame.
#include "frame_output.h"
#include "frame_picture.h"

#include "byte_sink.h"
#include "png_writer.h"
#include "thermal_picture.h"
#include "tiff_writer.h"

#include <algorithm>
#include <cstdio>

namespace korvan::exporter {
namespace {

// A float TIFF page's temperatures in the export's unit.
class UnitValuesPreparer : public FramePreparer {
public:
    explicit UnitValuesPreparer(unsigned unit) : unit_(unit) {}

    // Each word becomes kelvin, then the export's unit. At resolution 100, word 30415 is 304.15 K.
    // The vector is resized, so its storage is reused across frames.
    bool Prepare(DecodedFrame& frame, std::string&) override
    {
        frame.unitValues.resize(frame.table.size());
        for (size_t i = 0; i < frame.table.size(); ++i) {
            const double kelvin = WordKelvin(frame.table[i], frame.resolution);
            frame.unitValues[i] = static_cast<float>(KrLib_KelvinToUnit(kelvin, unit_));
        }
        return true;
    }

private:
    unsigned unit_;
};

// All selected frames as pages of one TIFF.
class TiffOutput : public FrameOutput {
public:
    // The plan is copied, while options_ stays a reference to the caller's ExportOptions.
    TiffOutput(const ExportOptions& options, const OutputPlan& plan) : options_(options), plan_(plan) {}

    // The page count and size come from the plan, so the writer knows the stack's shape before the
    // first page. The output path is recorded before staging, and an empty staged path means
    // failure with `error` set.
    bool Open(CreatedFiles& files, std::string& error)
    {
        formats::TiffLayout layout;
        layout.samples = options_.format == Format::TiffFloat ? formats::TiffSamples::Float32
                                                                : formats::TiffSamples::Centikelvin16;
        layout.width = plan_.width;
        layout.height = plan_.height;
        layout.pages = plan_.frames;
        layout.frameInterval = plan_.frameInterval;
        const char* symbol = KrLib_GetUnitSymbol(options_.unit);
        layout.unitSymbol = symbol != nullptr ? symbol : "";
        files.Add(options_.outputPath);
        const std::string path = files.Stage(options_.outputPath, error);
        if (path.empty())
            return false;
        writer_ = formats::TiffWriter::ToFile(path, layout, error);
        return writer_ != nullptr;
    }

    bool Add(const DecodedFrame& frame, std::string& error) override
    {
        // Integer TIFF pages take the centikelvin table directly. Float pages take unitValues,
        // which only UnitValuesPreparer fills, so each frame must pass through it first.
        if (options_.format == Format::Tiff)
            return writer_->AddPage(frame.centikelvin.data(), error);
        return writer_->AddPage(frame.unitValues.data(), error);
    }

    std::unique_ptr<FramePreparer> MakePreparer(_KrDev*, bool) const override
    {
        // Only float TIFF needs a preparer; centikelvin pages need no work before Add().
        if (options_.format != Format::TiffFloat)
            return nullptr;
        return std::make_unique<UnitValuesPreparer>(options_.unit);
    }

    bool Finish(std::string& error) override { return writer_->Finish(error); }

private:
    const ExportOptions& options_;
    OutputPlan plan_;
    std::unique_ptr<formats::TiffWriter> writer_;
};

// One frame's file, named by the pattern: the colour picture, the 16-bit PNG or the CSV.
class PatternFileWriter : public FrameFileWriter {
public:
    // Each writer owns its FramePicture, so the summaries_ written by Build are never shared
    // between threads. files_ is a shared reference.
    PatternFileWriter(_KrDev* handle, const ExportOptions& options, const PathPattern& pattern, CreatedFiles& files)
        : options_(options), pattern_(pattern), files_(files), picture_(handle, options)
    {
    }

    // The frame number fills the pattern's conversion; "frame_%05d.png" with frame 42 gives
    // "frame_00042.png".
    std::string Path(const DecodedFrame& frame) const override { return pattern_.Expand(frame.stamp.number); }

    bool Write(const DecodedFrame& frame, const std::string& target, std::string& error) override
    {
        // The target is staged before anything is written. An empty path means staging failed with
        // `error` set.
        const std::string path = files_.Stage(target, error);
        if (path.empty())
            return false;
        switch (options_.format) {
        case Format::Png:
            return WritePicture(frame, path, error);
        case Format::Png16:
            return formats::WritePng(path, formats::CentikelvinPng(frame.centikelvin.data(), frame.width, frame.height),
                                     error);
        // Every format other than the two PNGs is written as CSV.
        default:
            return WriteCsv(path, frame, error);
        }
    }

private:
    // One thread draws at a time, while coding the PNG, most of a picture's time, runs on all of them.
    bool WritePicture(const DecodedFrame& frame, const std::string& path, std::string& error)
    {
        // The text chunks come from input_, which Render's Build filled for this frame.
        if (!picture_.Render(frame, input_, rendered_, error))
            return false;
        formats::PngImage image;
        image.width = rendered_.width;
        image.height = rendered_.height;
        image.pixels = rendered_.rgb.data();
        image.text = input_.text;
        return formats::WritePng(path, image, error);
    }

    bool WriteCsv(const std::string& path, const DecodedFrame& frame, std::string& error)
    {
        // Write errors are only read at Finish(), so a failed write surfaces after the whole table
        // was formatted.
        formats::ByteSink sink = formats::ByteSink::ToFile(path);
        const char* symbol = KrLib_GetUnitSymbol(options_.unit);
        const DateTime& t = frame.stamp.dateTime;
        char line[256];
        int n = std::snprintf(line, sizeof line,
                              "# temperatures in %s, frame %u, %.3f s, %04u-%02u-%02u %02u:%02u:%02u.%03u, %ux%u\n",
                              symbol != nullptr ? symbol : "?", frame.stamp.number, frame.stamp.seconds, t.year,
                              t.month, t.day, t.hour, t.minute, t.second, t.millisecond, frame.width, frame.height);
        sink.Write(line, static_cast<size_t>(n));
        text_.clear();
        // The table is row-major: index y·width + x. Values in a row are separated by commas and
        // the row ends with a newline, as in "30.00,30.05,30.10\n". text_ keeps its storage
        // between frames, and the whole table goes out in one write.
        for (unsigned y = 0; y < frame.height; ++y) {
            for (unsigned x = 0; x < frame.width; ++x) {
                const uint16_t word = frame.table[static_cast<size_t>(y) * frame.width + x];
                n = std::snprintf(line, sizeof line, x + 1 < frame.width ? "%.2f," : "%.2f\n",
                                  KrLib_KelvinToUnit(WordKelvin(word, frame.resolution), options_.unit));
                text_.append(line, static_cast<size_t>(n));
            }
        }
        sink.Write(text_.data(), text_.size());
        if (!sink.Finish()) {
            error = sink.Error();
            return false;
        }
        return true;
    }

    const ExportOptions& options_;
    PathPattern pattern_;
    CreatedFiles& files_;
    FramePicture picture_;
    formats::PictureInput input_;
    formats::RgbPicture rendered_;
    std::string text_;
};

// One file per frame, named by the pattern.
class PerFrameOutput : public FrameOutput {
public:
    // writer_ is built from pattern_ after pattern_ has been moved in. This works only because
    // pattern_ is declared before writer_.
    PerFrameOutput(_KrDev* handle, const ExportOptions& options, PathPattern pattern, CreatedFiles& files)
        : options_(options), pattern_(std::move(pattern)), files_(files), writer_(handle, options, pattern_, files)
    {
    }

    // Only the colour PNG draws the RGB image; 16-bit PNG and CSV use the temperature table.
    bool NeedsPicture() const override { return options_.format == Format::Png; }

    bool Add(const DecodedFrame& frame, std::string& error) override
    {
        // The path is recorded before writing, so a file left by a failed write is on the list for
        // removal.
        const std::string path = writer_.Path(frame);
        files_.Add(path);
        return writer_.Write(frame, path, error);
    }

    bool Finish(std::string&) override { return true; }

    // Every decoding thread gets its own writer and FramePicture, sharing only the options and the
    // created-files list.
    std::unique_ptr<FrameFileWriter> MakeFileWriter(_KrDev* handle) const override
    {
        return std::make_unique<PatternFileWriter>(handle, options_, pattern_, files_);
    }

    // Called in the frames' order, so files are recorded as Add() would have recorded them.
    void Adopt(const std::string& path) override { files_.Add(path); }

private:
    const ExportOptions& options_;
    PathPattern pattern_;
    CreatedFiles& files_;
    PatternFileWriter writer_;
};

} // namespace

std::unique_ptr<FrameOutput> MakeFormatOutput(_KrDev* handle, const ExportOptions& options, const OutputPlan& plan,
                                              CreatedFiles& files, std::string& error)
{
    // TIFF is opened here so a failure shows before any frame. Video outputs are built elsewhere,
    // and the remaining formats write one file per frame.
    switch (options.format) {
    case Format::Tiff:
    case Format::TiffFloat: {
        auto output = std::make_unique<TiffOutput>(options, plan);
        if (!output->Open(files, error))
            return nullptr;
        return output;
    }
    case Format::Mkv:
    case Format::Mp4:
        return MakeVideoOutput(handle, options, plan, files, error);
    default:
        break;
    }
    // Parsing fails when the name holds more than one integer conversion or any other '%'.
    std::optional<PathPattern> pattern = PathPattern::Parse(options.outputPath);
    if (!pattern) {
        error = "the output name may hold one integer conversion (%d, %05d) and no other '%': " + options.outputPath;
        return nullptr;
    }
    // A single frame may use a fixed name; more than one needs the number to tell the files apart.
    if (plan.frames > 1 && !pattern->HasNumber()) {
        error = std::to_string(plan.frames) + " frames need a frame number in the output name (%d, %05d): " +
                options.outputPath;
        return nullptr;
    }
    // Two frames of one number would write one file: found here, before any file is written.
    std::vector<unsigned> numbers = plan.numbers;
    // Sorting a copy brings equal numbers next to each other: {3,5,3} becomes {3,3,5}, and
    // adjacent_find stops at 3.
    std::sort(numbers.begin(), numbers.end());
    if (const auto twice = std::adjacent_find(numbers.begin(), numbers.end()); twice != numbers.end()) {
        error = "two frames have the number " + std::to_string(*twice) + " and would both be written to " +
                pattern->Expand(*twice) + "; narrow the selection (--frames=, --time=) or write one file (TIFF, MKV)";
        return nullptr;
    }
    return std::make_unique<PerFrameOutput>(handle, options, std::move(*pattern), files);
}

} // namespace korvan::exporter
