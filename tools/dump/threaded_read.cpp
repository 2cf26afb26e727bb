// KORVANDump reading a recording on several threads: the records read in order by one reader, their
// frames decoded and formatted by a decoder of that reader per thread, the output printed in the
// records' order.
#include "threaded_read.h"

#include "frame_output.h"
#include "run_state.h"

#include "error_report.h"
#include "ordered_pipeline.h"
#include "thread_count.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace korvan::dump {
namespace {

// One record on its way through the threads.
struct RecordWork {
    std::vector<unsigned char> frame;
    DateTime stamp{};
    bool printed = false;
    std::string out;
    unsigned status = KR_STATUS_OK; // of reading, when this ends the recording
};

// A decoder of its own for one decoding thread, and its buffers.
struct Decoder {
    _KrDev* handle = nullptr;
    FrameBuffers buffers;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        if (handle != nullptr)
            KrLib_Release(handle);
    }
};

struct ReaderHandle {
    _KrDev* handle = nullptr;
    ~ReaderHandle()
    {
        if (handle != nullptr) {
            KrLib_CaptureStop(handle);
            KrLib_Release(handle);
        }
    }
};

// Opens the run's recording for reading on the side; 0 or the library status.
unsigned OpenRecording(_KrDev*& handle)
{
    const unsigned status = KrLib_FileReadPassiveSetup(&handle, State().filePath.c_str());
    if (status != KR_STATUS_OK)
        handle = nullptr;
    return status;
}

} // namespace

unsigned ReadingThreads(_KrDev* handle)
{
    const RunState& state = State();
    if (!state.read || state.threads <= 1 || tools::FrameToFrameState(handle) != nullptr)
        return 1;
    return tools::ThreadsForFrames(state.threads, state.threadsAsked, KrLib_GetFileFrames(handle));
}

int ReadOnThreads(unsigned threads, const std::function<bool(_KrDev*)>& setUp)
{
    const RunState& state = State();
    ReaderHandle reader;
    if (const unsigned status = OpenRecording(reader.handle); status != KR_STATUS_OK) {
        tools::ReportStatus(status, 0u);
        return 1;
    }
    // Made one after another from the reader, then set up on their threads.
    std::vector<Decoder> decoders(threads);
    for (Decoder& decoder : decoders) {
        if (const unsigned status = KrLib_DecoderCreate(reader.handle, &decoder.handle); status != KR_STATUS_OK) {
            decoder.handle = nullptr;
            tools::ReportStatus(status, 0u);
            return 1;
        }
    }
    std::vector<char> setUpDone(threads, 0);
    tools::RunOnThreads(threads, [&](unsigned i) {
        Decoder& decoder = decoders[i];
        if (!setUp(decoder.handle))
            return;
        decoder.buffers = FrameBuffers(state.width, state.height);
        setUpDone[i] = 1;
    });
    for (unsigned i = 0; i < threads; ++i) {
        if (!setUpDone[i])
            return 1;
    }
    if (KrLib_CaptureStart(reader.handle) != KR_STATUS_OK) {
        std::fputs("***ERROR:Cannot start capturing\n", stderr);
        return 1;
    }
    WriteColumnHeader();

    const unsigned frameBytes = KrLib_GetFrameWidth(reader.handle) * 2u *
                                (KrLib_GetFrameHeight(reader.handle) + KrLib_GetFooterLines(reader.handle));
    // A frame dump's text is a few times the record's size.
    const tools::PipelineShape shape = tools::ShapePipeline(
        threads, KrLib_GetFileFrames(reader.handle), static_cast<size_t>(frameBytes) * (state.frameMode ? 4 : 1));
    std::vector<RecordWork> slots(shape.Items());
    auto fill = [&](RecordWork& work) {
        work.status = KR_STATUS_OK;
        if (g_stop.load())
            return false;
        work.frame.resize(frameBytes); // at its first use, on a worker
        work.status = KrLib_FileReadPassiveNext(reader.handle, work.frame.data(), frameBytes);
        if (work.status != KR_STATUS_OK || KrLib_GetFileReadEOF(reader.handle))
            return false;
        KrLib_GetFileCurrentDateTime(reader.handle, &work.stamp);
        return true;
    };
    auto format = [&](unsigned worker, RecordWork& work) {
        Decoder& decoder = decoders[worker];
        work.printed = state.frameMode
                           ? FormatFrameDump(decoder.handle, work.frame.data(), frameBytes, &work.stamp,
                                             decoder.buffers, work.out)
                           : FormatStatistics(decoder.handle, work.frame.data(), frameBytes, &work.stamp,
                                              decoder.buffers, work.out);
    };
    // As the callbacks print: frame dumps and CSV or JSON records flushed one by one.
    const bool flushEach = state.frameMode || state.format != OutputFormat::Text;
    auto print = [&](RecordWork& work) {
        if (work.printed)
            WriteFrameOutput(work.out, flushEach);
        return !g_stop.load() && !std::ferror(stdout);
    };
    const RecordWork* end = tools::RunOrderedPipeline(threads, shape, slots, fill, format, print);
    std::fflush(stdout);
    if (end != nullptr && end->status != KR_STATUS_OK) {
        std::fprintf(stderr, "***ERROR:Cannot read the recording %s (%u: %s)\n", state.filePath.c_str(), end->status,
                     KrLib_GetErrorMessage(end->status));
        return 1;
    }
    return 0;
}

} // namespace korvan::dump
