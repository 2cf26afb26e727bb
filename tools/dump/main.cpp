// KORVANDump: prints each frame's telemetry and region temperatures from a camera or a recording.
#include "command_line.h"
#include "frame_output.h"
#include "recording_sequence.h"
#include "run_state.h"
#include "threaded_read.h"

#include "camera_choice.h"
#include "error_report.h"
#include "option_text.h"
#include "standard_streams.h"

#include <cerrno>
#include <chrono>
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

tools::CameraChoice ChoiceOf(const RunState& state)
{
    tools::CameraChoice choice;
    choice.byDevicePath = state.hasDevicePath;
    choice.devicePath = state.devicePath;
    choice.bySerial = state.bySerial;
    choice.serial = state.serial;
    return choice;
}

// On standard error, so that standard output stays what it always was.
void PrintFrameLosses(const FrameLosses& lost)
{
    std::fprintf(stderr, "INFO: frames lost: driver %llu, camera %llu, callback %llu\n", lost.driver, lost.camera,
                 lost.callback);
}

// Opens the camera or recording the command line names and sets up frame delivery. Returns -1 with
// `handle` set, or the exit status.
int Open(_KrDev*& handle)
{
    RunState& state = State();
    unsigned int status = KR_STATUS_OK;
    if (state.read) {
        status = KrLib_FileReadSetup(&handle, state.filePath.c_str(), FrameCallback(), OnEndOfRecording, nullptr);
        if (status != KR_STATUS_OK) {
            tools::ReportStatus(status, 0u);
            return 1;
        }
        KrLib_SetFileReadSpeed(handle, 0.0); // unpaced: frames follow as fast as they are printed
        return -1;
    } else {
        // A named device file is not waited for.
        const tools::CameraChoice choice = ChoiceOf(state);
        tools::OpenFailure failure;
        while (tools::OpenChosenCamera(choice, &handle, &failure) != KR_STATUS_OK) {
            if (!state.waitConnect || state.hasDevicePath || failure.sharing.size() > 1) {
                tools::ReportOpenFailure(choice, failure);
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

void ApplyCorrections(_KrDev* handle)
{
    const RunState& state = State();
    KrLib_SetCircumferenceCorrection(handle, state.circumferenceCorrection);
    KrLib_SetWindowCorrection(handle, state.windowCorrection, 0);
    if (state.undistortion != -1)
        KrLib_SetUndistortion(handle, static_cast<unsigned int>(state.undistortion));
}

// Sizes the buffers, checks or defaults the regions and applies the corrections.
int SetUp(_KrDev* handle)
{
    RunState& state = State();
    state.width = KrLib_GetFrameWidth(handle);
    state.height = KrLib_GetFrameHeight(handle);
    // What the frame callbacks read of a frame: the image words, then the telemetry lines.
    state.frameBytesRead = 2u * state.width * (state.height + KrLib_GetTelemetryDataLines(handle));
    try {
        MainBuffers() = FrameBuffers(state.width, state.height);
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

    ApplyCorrections(handle);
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

// Ends the session of a lost camera: its recording (at `recordingPath`, null when none) is closed
// with every frame it took, and the handle goes. False, with the message printed, when the recording
// could not be written to its end.
bool CloseLostCamera(_KrDev*& handle, const char* recordingPath)
{
    KrLib_CaptureRelease(handle);
    State().lostEarlier = State().lostEarlier.With(handle);
    const unsigned int status = recordingPath ? KrLib_FileWriteStop(handle) : unsigned{KR_STATUS_OK};
    KrLib_Release(handle);
    handle = nullptr;
    std::fflush(stdout);
    if (status != KR_STATUS_OK && status != KR_STATUS_INVALID_STATE) { // 22: the recording never started
        std::fprintf(stderr, "***ERROR:Cannot write the recording %s (%u: %s)\n", recordingPath, status,
                     KrLib_GetErrorMessage(status));
        return false;
    }
    return true;
}

// Opens the camera with `serial` again once it is back, with the settings of the run, recording
// (if asked) to the next file of the sequence. False when a signal ended the wait or the camera
// cannot be told apart from another (then the message is printed).
enum class Reopened { Yes, Stopped, Failed };
Reopened Reopen(_KrDev*& handle, uint64_t serial, unsigned& recordingSequence)
{
    RunState& state = State();
    const auto lostAt = std::chrono::steady_clock::now();
    tools::CameraChoice choice;
    choice.bySerial = true;
    choice.serial = serial;
    for (;;) {
        tools::OpenFailure failure;
        while (tools::OpenChosenCamera(choice, &handle, &failure) != KR_STATUS_OK) {
            if (failure.sharing.size() > 1) {
                tools::ReportOpenFailure(choice, failure);
                return Reopened::Failed;
            }
            if (g_stop.load())
                return Reopened::Stopped;
            tools::SleepMs(kPollIntervalMs);
        }
        if (KrLib_GetFrameWidth(handle) != state.width || KrLib_GetFrameHeight(handle) != state.height) {
            std::fputs("***ERROR:The camera came back with another frame size\n", stderr);
            KrLib_Release(handle);
            handle = nullptr;
            return Reopened::Failed;
        }
        ApplyCorrections(handle);
        if (ApplyMeasureOptions(handle, state.measure, state.width, state.height) >= 0) {
            KrLib_Release(handle);
            handle = nullptr;
            return Reopened::Failed;
        }
        bool recording = false;
        if (state.write) {
            const std::string path = SequencedPath(state.filePath, recordingSequence + 1);
            const unsigned int status = KrLib_FileWriteSetup(handle, path.c_str());
            if (status != KR_STATUS_OK) {
                std::fprintf(stderr, "***ERROR:Cannot record to the file %s (%s)\n", path.c_str(),
                             KrLib_GetErrorMessage(status));
                KrLib_Release(handle);
                handle = nullptr;
                return Reopened::Failed;
            }
            ++recordingSequence;
            recording = KrLib_FileWriteStart(handle) == KR_STATUS_OK;
        }
        if (KrLib_CaptureSetup(handle, 0, FrameCallback(), nullptr) == KR_STATUS_OK &&
            KrLib_CaptureStart(handle) == KR_STATUS_OK) {
            const double goneSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - lostAt).count();
            std::printf("INFO: camera %s back after %.1f s%s%s\n", tools::FormatSerial(serial).c_str(), goneSeconds,
                        recording ? ", recording to " : "",
                        recording ? SequencedPath(state.filePath, recordingSequence).c_str() : "");
            std::fflush(stdout);
            return Reopened::Yes;
        }
        // Gone again before it streamed: wait once more.
        if (!CloseLostCamera(handle, state.write ? SequencedPath(state.filePath, recordingSequence).c_str() : nullptr))
            return Reopened::Failed;
    }
}

// Runs until a stop signal, the end of the recording, or a failure: the player's (however the
// library reports it, as an end of file or only as a file error), the recorder's, a standard output
// that takes nothing more, or, without --reconnect, a lost camera. `handle` is null afterwards when
// the run ended waiting for a lost camera. Returns the exit status.
int RunLoop(_KrDev*& handle)
{
    RunState& state = State();
    const uint64_t serial = KrLib_GetSerialNumberAsUINT64(handle);
    unsigned recordingSequence = 1;
    while (!g_stop.load()) {
        WaitForWake();
        std::fflush(stdout);
        if ((state.read && KrLib_GetFileReadEOF(handle)) || KrLib_GetFileError(handle) != KR_STATUS_OK ||
            std::ferror(stdout))
            break;
        if (!KrLib_GetDisconnected(handle))
            continue;
        if (!state.reconnect)
            break;
        if (!CloseLostCamera(handle, state.write ? SequencedPath(state.filePath, recordingSequence).c_str() : nullptr))
            return 1;
        const Reopened reopened = Reopen(handle, serial, recordingSequence);
        if (reopened != Reopened::Yes)
            return reopened == Reopened::Failed ? 1 : 0;
    }
    return 0;
}

// Stops delivery and closes the recording; reports what failed. Returns the exit status.
int Finish(_KrDev* handle)
{
    const RunState& state = State();
    int exitStatus = 0;
    KrLib_CaptureStop(handle);
    if (!state.read)
        State().lostEarlier = State().lostEarlier.With(handle);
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
    if ((status = Open(handle)) >= 0 || (status = SetUp(handle)) >= 0)
        return status;
    if (const unsigned threads = ReadingThreads(handle); threads > 1) {
        KrLib_Release(handle); // its player never started
        InstallInterruptHandlers();
        status = ReadOnThreads(threads, [](_KrDev* decoder) {
            if (ApplyMeasureOptions(decoder, State().measure, State().width, State().height) >= 0)
                return false;
            ApplyCorrections(decoder);
            return true;
        });
        return korvan::tools::FinishStandardStreams(status);
    }
    if ((status = Start(handle)) >= 0)
        return status;

    status = RunLoop(handle);
    const int finished = handle ? Finish(handle) : 0;
    std::fflush(stdout);
    if (!State().read)
        PrintFrameLosses(State().lostEarlier);
    return korvan::tools::FinishStandardStreams(status != 0 ? status : finished);
}
