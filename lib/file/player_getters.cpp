// The player's getters: length, head and position of the recording, and its play state.
#include "core/internal.h"

// These take no fileLock: the end-of-file callback, which may call them, runs under it. The fields
// are set when the file is opened, or are atomics, or (the current stamp) have a lock of their own.
extern "C" {

unsigned long long KrLib_GetFileTimeLength(_KrDev* handle)
{
    return handle ? handle->fileTimeLength : 0;
}

unsigned long long KrLib_GetFileHeadTimeOffset(_KrDev* handle)
{
    return handle ? handle->headTimeOffset : 0;
}

unsigned long long KrLib_GetFileCurrentTimeOffset(_KrDev* handle)
{
    return handle ? handle->currentStamp.Load().timeOffset : 0;
}

unsigned int KrLib_GetFileFrames(_KrDev* handle)
{
    return handle ? handle->fileFrames : 0;
}

unsigned int KrLib_GetFileCurrentFrameNumber(_KrDev* handle)
{
    return handle ? handle->currentStamp.Load().frameNumber : 0;
}

void KrLib_GetFileHeadDateTime(_KrDev* handle, DateTime* out)
{
    if (handle && out)
        *out = handle->headDateTime;
}

void KrLib_GetFileCurrentDateTime(_KrDev* handle, DateTime* out)
{
    if (handle && out)
        *out = handle->currentStamp.Load().dateTime;
}

unsigned int KrLib_GetFileReadPaused(_KrDev* handle)
{
    return handle ? handle->paused.load() : 0;
}

unsigned int KrLib_GetFileReadEOF(_KrDev* handle)
{
    return handle ? handle->atEof.load() : 0;
}

unsigned int KrLib_GetFileError(_KrDev* handle)
{
    return handle ? handle->fileError.load() : 0;
}

} // extern "C"
