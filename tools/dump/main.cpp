// KORVANDump: prints each frame's telemetry and region temperatures from a camera or a recording.
#include "command_line.h"
#include "frame_output.h"
#include "run_state.h"

#include "error_report.h"
#include "option_text.h"
#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <new>
#include <semaphore.h>

namespace korvan::dump {

std::atomic<bool> g_stop{false};

RunState& State()
{
    static RunState state;
    return state;
}

namespace {

constexpr unsigned int kPollIntervalMs = 100;

// Wakes the run loop at once: posted by the stop signals and the end of the recording (sem_post is
// safe in a signal handler). Without a post the loop still looks at the handle every poll interval.
sem_t g_wake;

void OnStopSignal(int)
{
    g_stop.store(true);
    sem_post(&g_wake);
}

void OnEndOfRecording(_KrDev*, void*)
{
    g_stop.store(true);
    sem_post(&g_wake);
}

void InstallStopHandler(int signalNumber)
{
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Interrupt and termination stop the run too, unless whoever started the tool ignores them (a
// background job ignores interrupts).
void InstallInterruptHandlers()
{
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction current{};
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            InstallStopHandler(signalNumber);
    }
}

KrFrameCallback FrameCallback()
{
    return State().frameMode ? FrameDumpCallback : StatisticsCallback;
}

// Opens the camera or recording the command line names and sets up frame delivery. Returns -1 with
// `handle` set, or the exit status.
int Open(_KrDev*& handle)
{
    RunState& state = State();
    unsigned int hostError = 0;
    unsigned int status = KR_STATUS_OK;
    if (state.hasDevicePath) {
        status = KrLib_GetDeviceByDeviceFile(state.devicePath.c_str(), &handle, &hostError);
        if (status != KR_STATUS_OK) {
            tools::ReportStatus(status, hostError);
            return 1;
        }
    } else if (state.read) {
        status = KrLib_FileReadSetup(&handle, state.filePath.c_str(), FrameCallback(), OnEndOfRecording, nullptr);
        if (status != KR_STATUS_OK) {
            tools::ReportStatus(status, 0u);
            return 1;
        }
        KrLib_SetFileReadSpeed(handle, 0.0); // unpaced: frames follow as fast as they are printed
        return -1;
    } else {
        while ((status = tools::OpenCamera(nullptr, &handle, &hostError)) != KR_STATUS_OK) {
            if (!state.waitConnect) {
                tools::ReportStatus(status, hostError);
                return 1;
            }
            tools::SleepMs(kPollIntervalMs);
        }
    }
    status = KrLib_CaptureSetup(handle, 0, FrameCallback(), nullptr);
    if (status != KR_STATUS_OK) {
        tools::ReportStatus(status, handle);
        KrLib_Release(handle);
        return 1;
    }
    return -1;
}

// Sizes the buffers, checks or defaults the regions and applies the corrections.
int SetUp(_KrDev* handle)
{
    RunState& state = State();
    state.width = KrLib_GetFrameWidth(handle);
    state.height = KrLib_GetFrameHeight(handle);
    // What the frame callbacks read of a frame: the image words, then the telemetry lines.
    state.frameBytesRead = 2u * state.width * (state.height + KrLib_GetTelemetryDataLines(handle));
    const size_t pixels = static_cast<size_t>(state.width) * state.height;
    try {
        state.image.assign(pixels, 0);
        state.temperatures.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        tools::ReportStatus(KR_STATUS_NO_MEMORY, 0u);
        KrLib_Release(handle);
        return 1;
    }

    for (int i = 0; i < state.regionCount; ++i) {
        const Region& r = state.regions[i];
        if (r.x1 >= state.width || r.x2 >= state.width || r.x1 > r.x2 || r.y1 >= state.height ||
            r.y2 >= state.height || r.y2 < r.y1) {
            std::fprintf(stderr, "***ERROR:Invalid region: %d %d %d %d\n", r.x1, r.y1, r.x2, r.y2);
            KrLib_Release(handle); // nothing streams yet; the process ends with nothing left open
            return 1;
        }
    }
    if (state.regionCount == 0) {
        state.regions[0] = Region{0, 0, static_cast<uint16_t>(state.width - 1), static_cast<uint16_t>(state.height - 1)};
        state.regionCount = 1;
    }

    if (ApplyMeasureOptions(handle, state.measure, state.width, state.height) >= 0) {
        KrLib_Release(handle);
        return 1;
    }

    KrLib_SetCircumferenceCorrection(handle, state.circumferenceCorrection);
    KrLib_SetWindowCorrection(handle, state.windowCorrection, 0);
    if (state.undistortion != -1)
        KrLib_SetUndistortion(handle, static_cast<unsigned int>(state.undistortion));
    return -1;
}

int Start(_KrDev* handle)
{
    RunState& state = State();
    // From here on an interrupt or termination stops the run like a hangup, so that a recording is
    // closed with its buffered frames instead of being cut off mid-record. Before (while waiting for a
    // camera, say) they still end the process at once.
    InstallInterruptHandlers();
    if (state.write) {
        const unsigned int status = KrLib_FileWriteSetup(handle, state.filePath.c_str());
        if (status != KR_STATUS_OK) {
            std::fprintf(stderr, "***ERROR:Cannot record to the file (%s)\n", KrLib_GetErrorMessage(status));
            KrLib_Release(handle);
            return 1;
        }
        KrLib_FileWriteStart(handle);
    }
    if (KrLib_CaptureStart(handle) != KR_STATUS_OK) {
        std::fputs("***ERROR:Cannot start capturing\n", stderr);
        AbandonOutput();
        if (state.write)
            KrLib_FileWriteStop(handle);
        KrLib_Release(handle);
        return 1;
    }
    WriteColumnHeader();
    return -1;
}

void WaitForWake()
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += static_cast<long>(kPollIntervalMs) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (sem_timedwait(&g_wake, &deadline) != 0 && errno == EINTR) {
    }
}

// Runs until a stop signal, the end of the recording, or a failure: the player's (however the
// library reports it, as an end of file or only as a file error), the recorder's, a lost camera or a
// standard output that takes nothing more.
void RunLoop(_KrDev* handle)
{
    const RunState& state = State();
    while (!g_stop.load()) {
        WaitForWake();
        std::fflush(stdout);
        if ((state.read && KrLib_GetFileReadEOF(handle)) || KrLib_GetFileError(handle) != KR_STATUS_OK ||
            KrLib_GetDisconnected(handle) || std::ferror(stdout))
            break;
    }
}

// Stops delivery and closes the recording; reports what failed. Returns the exit status.
int Finish(_KrDev* handle)
{
    const RunState& state = State();
    int exitStatus = 0;
    KrLib_CaptureStop(handle);
    if (state.read) {
        if (const unsigned int status = KrLib_GetFileError(handle)) {
            std::fprintf(stderr, "***ERROR:Cannot read the recording %s (%u: %s)\n", state.filePath.c_str(), status,
                         KrLib_GetErrorMessage(status));
            exitStatus = 1;
        }
    }
    if (state.write) {
        // What was written before a failure stays a recording of whole records.
        if (const unsigned int status = KrLib_FileWriteStop(handle)) {
            std::fprintf(stderr, "***ERROR:Cannot write the recording %s (%u: %s)\n", state.filePath.c_str(), status,
                         KrLib_GetErrorMessage(status));
            exitStatus = 1;
        }
    }
    KrLib_Release(handle);
    return exitStatus;
}

} // namespace
} // namespace korvan::dump

int main(int argc, char** argv)
{
    using namespace korvan::dump;
    sem_init(&g_wake, 0, 0);
    InstallStopHandler(SIGHUP);
    int status = ParseCommandLine(argc, argv, State());
    if (status >= 0)
        return status;

    _KrDev* handle = nullptr;
    if ((status = Open(handle)) >= 0 || (status = SetUp(handle)) >= 0 || (status = Start(handle)) >= 0)
        return status;

    RunLoop(handle);
    return korvan::tools::FinishStandardStreams(Finish(handle));
}
