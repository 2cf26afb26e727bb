// KORVANExport's run: open, plan, decode each chosen frame once for every output, write the sidecar.
#include "export_job.h"

#include "error_report.h"

#include "export_options.h"
#include "frame_decoder.h"
#include "frame_output.h"
#include "frame_selection.h"
#include "frame_source.h"
#include "output_path.h"
#include "progress_bar.h"
#include "sidecar.h"

#include <cstdio>
#include <memory>

namespace korvan::exporter {
namespace {

using tools::ReportError;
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
int Configure(_KrDev* handle, const ExportOptions& options)
{
    KrLib_SetRGBOrder(handle, 0);
    unsigned status = KR_STATUS_OK;
    if (options.emissivity && (status = KrLib_SetEmissivity(handle, *options.emissivity)) != KR_STATUS_OK)
        return ReportError("Cannot set the emissivity (%s).", KrLib_GetErrorMessage(status));
    if (options.reflectedKelvin && (status = KrLib_SetReflectedTemp(handle, *options.reflectedKelvin)) != KR_STATUS_OK)
        return ReportError("Cannot set the reflected temperature (%s).", KrLib_GetErrorMessage(status));
    if (options.transmission &&
        (status = KrLib_SetTransmission(handle, *options.transmission, *options.transmissionKelvin)) != KR_STATUS_OK)
        return ReportError("Cannot set the transmission (%s).", KrLib_GetErrorMessage(status));
    if (options.calibrationGain &&
        (status = KrLib_SetCalibration(handle, *options.calibrationGain, *options.calibrationOffsetKelvin)) !=
            KR_STATUS_OK)
        return ReportError("Cannot set the calibration (%s).", KrLib_GetErrorMessage(status));
    for (size_t i = 0; i < options.isotherms.size(); ++i) {
        const Isotherm& band = options.isotherms[i];
        status = KrLib_SetIsotherm(handle, static_cast<unsigned>(i), 1, band.low, band.high, band.rgb);
        if (status != KR_STATUS_OK)
            return ReportError("Cannot set isotherm %zu (%s).", i + 1, KrLib_GetErrorMessage(status));
    }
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
        if (selection.Past(stamp))
            break;
        if (!selection.Take(stamp))
            continue;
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

    FrameDecoder decoder(handle, options, withPicture);
    Sidecar sidecar(handle, options);
    FrameSelection selection(options);
    ProgressBar progress(plan.frames, !options.quiet);
    DecodedFrame frame;
    unsigned char* raw = nullptr;
    FrameStamp stamp;
    unsigned done = 0;
    while (done < plan.frames && source.Next(raw, stamp, error)) {
        if (!selection.Take(stamp)) {
            decoder.Pass(raw);
            continue;
        }
        if (!decoder.Decode(raw, stamp, frame, error))
            return ReportError("%s", error.c_str());
        for (const auto& output : outputs) {
            if (!output->Add(frame, error))
                return ReportError("%s", error.c_str());
        }
        sidecar.AddFrame(frame);
        progress.Update(++done);
    }
    progress.Done();
    if (!error.empty())
        return ReportError("%s", error.c_str());
    if (done != plan.frames)
        return ReportError("The input ended after %u of %u frames.", done, plan.frames);
    for (const auto& output : outputs) {
        if (!output->Finish(error))
            return ReportError("%s", error.c_str());
    }
    const std::string sidecarPath = SidecarPath(options);
    const std::vector<std::string> written = files.Paths();
    files.Add(sidecarPath);
    if (!sidecar.Write(sidecarPath, written, error))
        return ReportError("%s", error.c_str());
    files.Keep();
    return 0;
}

} // namespace

int RunExport(const std::vector<std::string>& args)
{
    ExportOptions options;
    if (const int status = ParseExportOptions(args, options); status >= 0)
        return status;
    std::unique_ptr<FrameSource> source = OpenSource(options);
    if (!source)
        return 1;
    return Export(*source, options);
}

} // namespace korvan::exporter
