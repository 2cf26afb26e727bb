// The player's getters: length, head and position of the recording, and its play state.
#include "core/handle_call.h"
#include "file/play_state.h"

using korvan::HandleCall;
using korvan::HandleGet;
using korvan::HandleLock;
using korvan::kQuietCall;

// These take no fileLock: the end-of-file callback, which may call them, runs under it. The fields
// are set when the file is opened, or are atomics, or (the current stamp) have a lock of their own.
extern "C" {

unsigned long long KrLib_GetFileTimeLength(_KrDev* handle)
{
    return HandleGet<unsigned long long>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->fileTimeLength; });
}

unsigned long long KrLib_GetFileHeadTimeOffset(_KrDev* handle)
{
    return HandleGet<unsigned long long>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->headTimeOffset; });
}

unsigned long long KrLib_GetFileCurrentTimeOffset(_KrDev* handle)
{
    return HandleGet<unsigned long long>(handle, HandleLock::None, 0,
                                         [](_KrDev* h) { return h->currentStamp.Load().timeOffset; });
}

unsigned int KrLib_GetFileFrames(_KrDev* handle)
{
    return HandleGet<unsigned int>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->fileFrames; });
}

unsigned int KrLib_GetFileCurrentFrameNumber(_KrDev* handle)
{
    return HandleGet<unsigned int>(handle, HandleLock::None, 0,
                                   [](_KrDev* h) { return h->currentStamp.Load().frameNumber; });
}

void KrLib_GetFileHeadDateTime(_KrDev* handle, DateTime* out)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed() && out)
        *out = handle->headDateTime;
}

void KrLib_GetFileCurrentDateTime(_KrDev* handle, DateTime* out)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (!call.failed() && out)
        *out = handle->currentStamp.Load().dateTime;
}

unsigned int KrLib_GetFileReadPaused(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u,
                     [](_KrDev* h) { return korvan::PlayPaused(h->playState.load()) ? 1u : 0u; });
}

unsigned int KrLib_GetFileReadEOF(_KrDev* handle)
{
    return HandleGet(handle, HandleLock::None, 0u,
                     [](_KrDev* h) { return korvan::PlayAtEnd(h->playState.load()) ? 1u : 0u; });
}

unsigned int KrLib_GetFileError(_KrDev* handle)
{
    return HandleGet<unsigned int>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->fileError.load(); });
}

} // extern "C"
