// KORVANExport's run: open, plan, decode each chosen frame once for every output, write the sidecar.
#include "export_job.h"

#include "error_report.h"
#include "ordered_pipeline.h"
#include "thread_count.h"

#include "export_options.h"
#include "frame_decoder.h"
#include "frame_output.h"
#include "frame_selection.h"
#include "frame_source.h"
#include "interrupt.h"
#include "output_path.h"
#include "progress_bar.h"
#include "sidecar.h"

#include <cstdio>
#include <memory>

namespace korvan::exporter {
namespace {

using tools::ReportError;

// SIGINT and SIGTERM end the export between two frames, the way a failure does: no file of this run
// is left behind and older files keep their content.
bool Interrupted(std::string& error)
{
    if (!InterruptRequested())
        return false;
    error = "Interrupted: nothing was written.";
    return true;
}
std::unique_ptr<FrameSource> OpenSource(const ExportOptions& options)
{
    if (!options.recordingPath.empty())
        return OpenRecording(options.recordingPath);
    return CaptureFromCamera(options.camera, options.count);
}

// Regions must lie inside the frame, as KORVANDump requires of its rectangles.
int CheckRegions(_KrDev* handle, const ExportOptions& options)
{
    const int width = KrLib_GetFrameWidth(handle);
    const int height = KrLib_GetFrameHeight(handle);
    for (size_t i = 0; i < options.regions.size(); ++i) {
        const KrRegion& r = options.regions[i];
        for (unsigned v = 0; v < r.count; ++v) {
            if (r.x[v] < 0 || r.y[v] < 0 || r.x[v] >= width || r.y[v] >= height)
                return ReportError("Region %zu reaches outside the %dx%d frame (%d,%d).", i + 1, width, height, r.x[v],
                            r.y[v]);
        }
    }
    return -1;
}

// The handle's settings for this export: plain R, G, B pixels, the radiometry and the isotherms.
// Empty, or what could not be set.
std::string ApplySettings(_KrDev* handle, const ExportOptions& options)
{
    auto failed = [](const char* what, unsigned status) {
        return std::string("Cannot set ") + what + " (" + KrLib_GetErrorMessage(status) + ").";
    };
    KrLib_SetRGBOrder(handle, 0);
    unsigned status = KR_STATUS_OK;
    if (options.emissivity && (status = KrLib_SetEmissivity(handle, *options.emissivity)) != KR_STATUS_OK)
        return failed("the emissivity", status);
    if (options.reflectedKelvin && (status = KrLib_SetReflectedTemp(handle, *options.reflectedKelvin)) != KR_STATUS_OK)
        return failed("the reflected temperature", status);
    if (options.transmission &&
        (status = KrLib_SetTransmission(handle, *options.transmission, *options.transmissionKelvin)) != KR_STATUS_OK)
        return failed("the transmission", status);
    if (options.calibrationGain &&
        (status = KrLib_SetCalibration(handle, *options.calibrationGain, *options.calibrationOffsetKelvin)) !=
            KR_STATUS_OK)
        return failed("the calibration", status);
    for (size_t i = 0; i < options.isotherms.size(); ++i) {
        const Isotherm& band = options.isotherms[i];
        status = KrLib_SetIsotherm(handle, static_cast<unsigned>(i), 1, band.low, band.high, band.rgb);
        if (status != KR_STATUS_OK)
            return failed(("isotherm " + std::to_string(i + 1)).c_str(), status);
    }
    return {};
}

int Configure(_KrDev* handle, const ExportOptions& options)
{
    if (const std::string error = ApplySettings(handle, options); !error.empty())
        return ReportError("%s", error.c_str());
    return CheckRegions(handle, options);
}

// Reads the source's stamps once to know how many frames the selection takes and over what time:
// the TIFF stack's header and the progress bar need the count before the first frame.
bool Plan(FrameSource& source, const ExportOptions& options, OutputPlan& plan, std::string& error)
{
    FrameSelection selection(options);
    unsigned char* raw = nullptr;
    FrameStamp stamp;
    double first = 0.0;
    double last = 0.0;
    while (source.Next(raw, stamp, error)) {
        if (selection.Past(stamp) || Interrupted(error))
            break;
        if (!selection.Take(stamp))
            continue;
        plan.numbers.push_back(stamp.number);
        if (plan.frames++ == 0)
            first = stamp.seconds;
        last = stamp.seconds;
    }
    if (!error.empty())
        return false;
    plan.frameInterval = plan.frames > 1 ? (last - first) / (plan.frames - 1) : 0.0;
    _KrDev* handle = source.Handle();
    plan.width = KrLib_GetFrameWidth(handle);
    plan.height = KrLib_GetFrameHeight(handle);
    const unsigned denominator = KrLib_GetFrameRateDenominator(handle);
    plan.frameRate = denominator != 0 ? static_cast<double>(KrLib_GetFrameRateNumerator(handle)) / denominator : 0.0;
    return source.Rewind(error);
}

using Preparers = std::vector<std::unique_ptr<FramePreparer>>;

// The outputs' preparers for a decoding handle, null where an output needs none; `sideBySide` when
// each of several decoding threads has its own.
Preparers MakePreparers(const std::vector<std::unique_ptr<FrameOutput>>& outputs, _KrDev* handle, bool sideBySide)
{
    Preparers preparers;
    for (const auto& output : outputs)
        preparers.push_back(output->MakePreparer(handle, sideBySide));
    return preparers;
}

bool Prepare(Preparers& preparers, DecodedFrame& frame, std::string& error)
{
    for (const auto& preparer : preparers) {
        if (preparer && !preparer->Prepare(frame, error))
            return false;
    }
    return true;
}

// Where each exported frame goes, in the order of the frames.
struct FrameSinks {
    std::vector<std::unique_ptr<FrameOutput>>& outputs;
    Sidecar& sidecar;
    ProgressBar& progress;
    unsigned done = 0;

    bool Add(const DecodedFrame& frame, std::string& error)
    {
        for (const auto& output : outputs) {
            if (!output->Add(frame, error))
                return false;
        }
        Sidecar::FormatFrame(frame, record);
        return Added(record);
    }

    // The frame is in every output; `record` is its sidecar record.
    bool Added(const std::string& record)
    {
        if (Interrupted(error))
            return false;
        sidecar.AddFrame(record);
        progress.Update(++done);
        return true;
    }

    std::string record{}; // of the frame Add() takes, reused
    std::string& error;
};

// Why this export decodes on one thread; null when its frames may be decoded on `workers` threads. A
// camera's frames need the camera's own handle.
const char* OneThreadReason(_KrDev* handle, const ExportOptions& options, unsigned workers)
{
    if (workers <= 1)
        return "one thread";
    if (options.recordingPath.empty())
        return "frames of a camera";
    return tools::FrameToFrameState(handle);
}

// The one-thread loop: one handle decodes every frame in order, the frames not exported too (see
// FrameDecoder::Pass).
bool DecodeInOrder(FrameSource& source, const ExportOptions& options, bool withPicture, unsigned frames,
                   FrameSinks& sinks, std::string& error)
{
    FrameDecoder decoder(source.Handle(), options, withPicture);
    Preparers preparers = MakePreparers(sinks.outputs, source.Handle(), false);
    FrameSelection selection(options);
    DecodedFrame frame;
    unsigned char* raw = nullptr;
    FrameStamp stamp;
    while (sinks.done < frames && source.Next(raw, stamp, error)) {
        if (!selection.Take(stamp)) {
            decoder.Pass(raw);
            continue;
        }
        if (!decoder.Decode(raw, stamp, frame, error) || !Prepare(preparers, frame, error) || !sinks.Add(frame, error))
            return false;
    }
    return error.empty();
}

// A frame's file written on a decoding thread, for an output that writes one per frame.
struct FrameFile {
    std::string path; // empty once the output has adopted it
    bool written = false;
    std::string error;
};

// One frame on its way through the threads.
struct FrameWork {
    std::vector<unsigned char> raw;
    FrameStamp stamp;
    DecodedFrame frame;
    bool decoded = false;
    std::string error;            // of the decode, or of reading when this ends the sequence
    std::vector<FrameFile> files; // by output; used for outputs with a file writer
    std::string record;           // for the sidecar
};

// About what one FrameWork holds: the record, the frame's two tables and its picture (three bytes a
// pixel, nine times as many pixels magnified).
size_t FrameWorkBytes(const ExportOptions& options, bool withPicture, unsigned frameBytes)
{
    const size_t tables = 2 * static_cast<size_t>(frameBytes);
    const size_t picture = withPicture ? static_cast<size_t>(frameBytes) / 2 * 3 * (options.magnify ? 9 : 1) : 0;
    return frameBytes + tables + picture;
}

// What one decoding thread owns: a handle of its own (the recording opened again, with the export's
// settings), its decoder and the file writers of the outputs that have them.
struct Worker {
    _KrDev* handle = nullptr;
    std::unique_ptr<FrameDecoder> decoder;
    Preparers preparers;
    std::vector<std::unique_ptr<FrameFileWriter>> writers; // by output; null for outputs taken in order

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        writers.clear();
        preparers.clear();
        decoder.reset();
        if (handle != nullptr)
            KrLib_Release(handle);
    }

    bool Open(const ExportOptions& options, bool withPicture, const std::vector<std::unique_ptr<FrameOutput>>& outputs,
              std::string& error)
    {
        const unsigned status = KrLib_FileReadPassiveSetup(&handle, options.recordingPath.c_str());
        if (status != KR_STATUS_OK) {
            handle = nullptr;
            error = std::to_string(status) + ": " + KrLib_GetErrorMessage(status) + " (" + options.recordingPath + ")";
            return false;
        }
        if (error = ApplySettings(handle, options); !error.empty())
            return false;
        decoder = std::make_unique<FrameDecoder>(handle, options, withPicture);
        preparers = MakePreparers(outputs, handle, true);
        for (const auto& output : outputs)
            writers.push_back(output->MakeFileWriter(handle));
        return true;
    }

    void Run(FrameWork& work)
    {
        work.error.clear();
        work.decoded = decoder->Decode(work.raw.data(), work.stamp, work.frame, work.error) &&
                       Prepare(preparers, work.frame, work.error);
        if (work.decoded)
            Sidecar::FormatFrame(work.frame, work.record);
        work.files.resize(writers.size());
        for (size_t i = 0; work.decoded && i < writers.size(); ++i) {
            if (!writers[i])
                continue;
            FrameFile& file = work.files[i];
            file.path = writers[i]->Path(work.frame);
            file.error.clear();
            file.written = writers[i]->Write(work.frame, file.path, file.error);
            if (!file.written)
                break;
        }
    }
};

// The reader takes the selected frames in order, `workers` threads decode them (and write the frames'
// own files) on handles of their own, and this thread hands them to the sinks in order: the same
// files, bytes and messages as DecodeInOrder. Frames that are not exported are not decoded: no
// converter that runs here keeps state from frame to frame (OneThreadReason).
bool DecodeOnThreads(FrameSource& source, const ExportOptions& options, bool withPicture, unsigned frames,
                     unsigned workers, FrameSinks& sinks, std::string& error)
{
    std::vector<Worker> pool(workers);
    std::vector<std::string> errors(workers);
    tools::RunOnThreads(workers, [&](unsigned i) { pool[i].Open(options, withPicture, sinks.outputs, errors[i]); });
    for (const std::string& failure : errors) {
        if (!failure.empty()) {
            error = failure;
            return false;
        }
    }

    FrameSelection selection(options);
    const unsigned frameBytes = source.FrameBytes();
    const tools::PipelineShape shape =
        tools::ShapePipeline(workers, frames, FrameWorkBytes(options, withPicture, frameBytes));
    std::vector<FrameWork> slots(shape.Items());
    unsigned taken = 0;
    auto fill = [&](FrameWork& work) {
        work.error.clear();
        work.raw.resize(frameBytes);
        while (taken < frames && source.NextInto(work.raw.data(), work.stamp, work.error)) {
            if (!selection.Take(work.stamp))
                continue;
            ++taken;
            return true;
        }
        return false;
    };
    auto decode = [&](unsigned worker, FrameWork& work) { pool[worker].Run(work); };
    auto deliver = [&](FrameWork& work) {
        if (!work.decoded) {
            error = work.error;
            return false;
        }
        for (size_t i = 0; i < sinks.outputs.size(); ++i) {
            if (!pool[0].writers[i]) {
                if (!sinks.outputs[i]->Add(work.frame, error))
                    return false;
                continue;
            }
            FrameFile& file = work.files[i];
            sinks.outputs[i]->Adopt(file.path);
            file.path.clear();
            if (!file.written) {
                error = file.error;
                return false;
            }
        }
        return sinks.Added(work.record);
    };
    const FrameWork* end = tools::RunOrderedPipeline(workers, shape, slots, fill, decode, deliver);
    // Files written ahead of a frame that failed go with the rest of the export.
    for (FrameWork& work : slots) {
        for (size_t i = 0; i < work.files.size(); ++i) {
            if (!work.files[i].path.empty())
                sinks.outputs[i]->Adopt(work.files[i].path);
        }
    }
    if (end == nullptr)
        return false;
    error = end->error;
    return error.empty();
}

int Export(FrameSource& source, const ExportOptions& options)
{
    _KrDev* handle = source.Handle();
    if (const int status = Configure(handle, options); status >= 0)
        return status;
    std::string error;
    OutputPlan plan;
    if (!Plan(source, options, plan, error))
        return ReportError("%s", error.c_str());
    if (plan.frames == 0)
        return ReportError("No frame of the input matches the selection.");

    CreatedFiles files;
    files.Protect(options.recordingPath);
    std::vector<std::unique_ptr<FrameOutput>> outputs;
    if (!options.outputPath.empty()) {
        auto output = MakeFormatOutput(handle, options, plan, files, error);
        if (!output)
            return ReportError("%s", error.c_str());
        outputs.push_back(std::move(output));
    }
    if (!options.plotPath.empty())
        outputs.push_back(MakePlotOutput(options, plan, files));
    bool withPicture = false;
    for (const auto& output : outputs)
        withPicture = withPicture || output->NeedsPicture();

    Sidecar sidecar(handle, options);
    ProgressBar progress(plan.frames, !options.quiet);
    FrameSinks sinks{outputs, sidecar, progress, 0, {}, error};
    const unsigned workers = tools::ThreadsForFrames(options.threads, options.threadsAsked, plan.frames);
    const bool decoded =
        OneThreadReason(handle, options, workers) != nullptr
            ? DecodeInOrder(source, options, withPicture, plan.frames, sinks, error)
            : DecodeOnThreads(source, options, withPicture, plan.frames, workers, sinks, error);
    progress.Done(); // an error goes on a line of its own, below the bar
    if (!decoded)
        return ReportError("%s", error.c_str());
    if (sinks.done != plan.frames)
        return ReportError("The input ended after %u of %u frames.", sinks.done, plan.frames);
    for (const auto& output : outputs) {
        if (!output->Finish(error))
            return ReportError("%s", error.c_str());
    }
    const std::string sidecarPath = SidecarPath(options);
    const std::vector<std::string> written = files.Paths();
    files.Add(sidecarPath);
    const std::string stagedSidecar = files.Stage(sidecarPath, error);
    if (stagedSidecar.empty() || !sidecar.Write(stagedSidecar, written, error) || Interrupted(error) ||
        !files.Commit(error))
        return ReportError("%s", error.c_str());
    return 0;
}

} // namespace

int RunExport(const std::vector<std::string>& args)
{
    ExportOptions options;
    if (const int status = ParseExportOptions(args, options); status >= 0)
        return status;
    InstallInterruptHandlers();
    std::unique_ptr<FrameSource> source = OpenSource(options);
    if (!source)
        return 1;
    return Export(*source, options);
}

} // namespace korvan::exporter
