// FFmpeg's libraries, loaded when a video is first written.
#include "ffmpeg_library.h"

#include <dlfcn.h>
#include <mutex>

namespace korvan::exporter {
namespace {

#define KORVAN_SONAME(library, major) "lib" library ".so." AV_STRINGIFY(major)

// Each library after those it needs.
constexpr const char* kLibraries[] = {
    KORVAN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    KORVAN_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    KORVAN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    KORVAN_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

bool Load(Ffmpeg& ffmpeg, std::string& error)
{
    void* handles[std::size(kLibraries)] = {};
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        // Never closed: FFmpeg and its codecs keep threads and state for the rest of the run.
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            const char* reason = dlerror();
            error = std::string("cannot load FFmpeg's ") + kLibraries[i] + ": " + (reason != nullptr ? reason : "");
            return false;
        }
    }
    // Each function from whichever library holds it.
    auto find = [&](const char* name) -> void* {
        for (void* handle : handles) {
            if (void* symbol = dlsym(handle, name))
                return symbol;
        }
        error = std::string("FFmpeg's libraries lack ") + name;
        return nullptr;
    };
#define KORVAN_FFMPEG_FIND(name)                                                                                   \
    ffmpeg.name = reinterpret_cast<decltype(ffmpeg.name)>(find(#name));                                            \
    if (ffmpeg.name == nullptr)                                                                                    \
        return false;
    KORVAN_FFMPEG_FUNCTIONS(KORVAN_FFMPEG_FIND)
#undef KORVAN_FFMPEG_FIND
    return true;
}

} // namespace

const Ffmpeg* LoadFfmpeg(std::string& error)
{
    static std::once_flag once;
    static Ffmpeg ffmpeg;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] { loaded = Load(ffmpeg, failure); });
    if (!loaded) {
        error = failure;
        return nullptr;
    }
    return &ffmpeg;
}

} // namespace korvan::exporter
