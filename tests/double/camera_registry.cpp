// The cameras of the double: the process-wide state, presence and unplugging, descriptor bindings, and
// the control interface that tests call.
#include "double/double_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>

namespace korvan_double {
namespace {

// Counts descriptors bound to any camera; it is atomic so AnyCameraFd can read it without taking
// the mutex.
std::atomic<int> g_cameraFds{0};

std::string ReadConfigFile(const char* path)
{
    std::string text;
    int fd = Real().open(path, O_RDONLY | O_CLOEXEC);
    // There is no caller to report to while state loads, so an unreadable configuration file ends
    // the process.
    if (fd < 0) {
        std::fprintf(stderr, "camera double: cannot open %s: %s\n", path, std::strerror(errno));
        std::abort();
    }
    char chunk[4096];
    ssize_t got;
    // A read error ends the loop just as end of file does, keeping whatever was read.
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    Real().close(fd);
    return text;
}

DoubleState* LoadState()
{
    auto* state = new DoubleState;
    const char* env = std::getenv("KORVAN_DOUBLE_CONFIG");
    // An unset or empty variable leaves the double with no cameras.
    if (env && *env) {
        std::string text = env[0] == '@' ? ReadConfigFile(env + 1) : std::string(env);
        std::string error;
        // A bad text aborts with the message that RefusesABadConfiguration looks for in the
        // child's output.
        if (!ApplyConfig(*state, text, &error)) {
            std::fprintf(stderr, "camera double: KORVAN_DOUBLE_CONFIG: %s\n", error.c_str());
            std::abort();
        }
    }
    return state;
}

// Forgets every camera; one whose descriptors are still open stays, unplugged for good, so that those
// descriptors keep failing as a vanished device's do.
void ForgetCameras(DoubleState& state)
{
    for (auto it = state.cameras.begin(); it != state.cameras.end();) {
        CameraState& camera = it->second;
        if (camera.openFds == 0) {
            // erase returns the next iterator, so the loop must not advance it again.
            it = state.cameras.erase(it);
            continue;
        }
        // Unplugging for good bumps the generation, so the still-open descriptors stop being live.
        if (camera.present)
            Unplug(state, camera, -1);
        // Once unconfigured, the camera is invisible to PresentCamera, unplug and camera_get, but
        // UnbindFd can still find it to count its descriptors down.
        camera.configured = false;
        ++it;
    }
    state.log.clear();
}

} // namespace

DoubleState& State()
{
    // Built once, on first use from any entry point; the pointer is never deleted.
    static DoubleState* state = LoadState();
    return *state;
}

int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s plus 250000000 ns gives 5250 ms.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CameraState* PresentCamera(DoubleState& state, int index)
{
    auto it = state.cameras.find(index);
    if (it == state.cameras.end() || !it->second.configured)
        return nullptr;
    CameraState& camera = it->second;
    // Presence is updated lazily: a camera whose appearance time has passed becomes present at the
    // first lookup after that time; appearAtMs -1 means it never returns on its own.
    if (!camera.present && camera.appearAtMs >= 0 && NowMs() >= camera.appearAtMs) {
        camera.present = true;
        camera.appearAtMs = -1;
    }
    return camera.present ? &camera : nullptr;
}

void Unplug(DoubleState&, CameraState& camera, int reappearAfterMs)
{
    camera.present = false;
    // For example, 2500 gives now + 2500 ms; any negative value gives -1, never.
    camera.appearAtMs = reappearAfterMs < 0 ? -1 : NowMs() + reappearAfterMs;
    // Descriptors bound before this point keep the old generation, so CameraForFd reports them as
    // not live even after the camera returns.
    ++camera.generation;
    // Any half-finished transaction is dropped with the unplug.
    camera.pending = Transaction{};
    korvan_double_v4l2_unplugged(camera);
}

void BindFd(DoubleState& state, CameraState& camera, int fd)
{
    struct stat st{};
    fstat(fd, &st);
    // The inode is stored so CameraForFd can detect the descriptor number being reused for another
    // file.
    state.fds[fd] = FdBinding{camera.index, camera.generation, st.st_ino};
    ++camera.openFds;
    ++camera.opens;
    g_cameraFds.fetch_add(1);
}

void UnbindFd(DoubleState& state, int fd)
{
    auto it = state.fds.find(fd);
    // Descriptors never bound to a camera are ignored, so this can be called for any descriptor.
    if (it == state.fds.end())
        return;
    auto camera = state.cameras.find(it->second.camera);
    // The guard keeps openFds from wrapping below zero.
    if (camera != state.cameras.end() && camera->second.openFds > 0)
        --camera->second.openFds;
    state.fds.erase(it);
    g_cameraFds.fetch_sub(1);
}

bool AnyCameraFd()
{
    return g_cameraFds.load(std::memory_order_relaxed) > 0;
}

CameraState* CameraForFd(DoubleState& state, int fd, bool* live)
{
    auto it = state.fds.find(fd);
    if (it == state.fds.end())
        return nullptr;
    // A descriptor closed behind the double's back (fclose of an fdopen stream) may have been reused.
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_ino != it->second.inode) {
        UnbindFd(state, fd);
        return nullptr;
    }
    // at() cannot miss here, because ForgetCameras keeps every camera that still has open
    // descriptors.
    CameraState& camera = state.cameras.at(it->second.camera);
    *live = PresentCamera(state, camera.index) == &camera && camera.generation == it->second.generation;
    return &camera;
}

} // namespace korvan_double

using korvan_double::State;

extern "C" {

KORVAN_DOUBLE_EXPORT int korvan_double_configure(const char* text)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Forgetting happens under the same lock as the apply, so no call sees the cameras half
    // replaced.
    korvan_double::ForgetCameras(state);
    // A null text counts as empty, which leaves no cameras; on failure the reason goes to
    // lastError.
    return korvan_double::ApplyConfig(state, text ? text : "", &state.lastError) ? 0 : -1;
}

KORVAN_DOUBLE_EXPORT int korvan_double_apply(const char* text)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Unlike configure, existing cameras and the query log are kept.
    return korvan_double::ApplyConfig(state, text ? text : "", &state.lastError) ? 0 : -1;
}

KORVAN_DOUBLE_EXPORT const char* korvan_double_last_error(void)
{
    // Returns a pointer into lastError, which stays valid until a later failure overwrites it.
    return State().lastError.c_str();
}

KORVAN_DOUBLE_EXPORT int korvan_double_unplug(int camera, int reappearAfterMs)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.cameras.find(camera);
    // Unknown cameras and cameras already forgotten both give -1.
    if (it == state.cameras.end() || !it->second.configured)
        return -1;
    korvan_double::Unplug(state, it->second, reappearAfterMs);
    return 0;
}

KORVAN_DOUBLE_EXPORT size_t korvan_double_xu_log_size(void)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.log.size();
}

KORVAN_DOUBLE_EXPORT int korvan_double_xu_log_get(size_t i, struct korvan_double_xu_record* out)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (!out || i >= state.log.size())
        return -1;
    *out = state.log[i];
    return 0;
}

KORVAN_DOUBLE_EXPORT void korvan_double_xu_log_clear(void)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.log.clear();
}

KORVAN_DOUBLE_EXPORT int korvan_double_camera_get(int camera, struct korvan_double_camera_status* out)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.cameras.find(camera);
    if (!out || it == state.cameras.end() || !it->second.configured)
        return -1;
    korvan_double::CameraState& c = it->second;
    *out = {};
    out->configured = 1;
    // Presence goes through PresentCamera, so a reappearance time that has already passed turns
    // the camera present here.
    out->present = korvan_double::PresentCamera(state, camera) ? 1 : 0;
    out->config = c.config;
    out->openFds = c.openFds;
    out->opens = c.opens;
    out->clockWrites = c.clockWrites;
    std::memcpy(out->clock, c.clock, sizeof out->clock);
    return 0;
}

} // extern "C"
