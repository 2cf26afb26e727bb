// Capture session. PLACEHOLDER: only the release and stop that handle release and reconnection
// need; the capture helper replaces this file with the real session.
#include "core/internal.h"

extern "C" void KrLib_CaptureRelease(_KrDev*) {}

extern "C" unsigned int KrLib_CaptureStop(_KrDev* handle)
{
    return handle ? KR_STATUS_OK : KR_STATUS_NULL_POINTER;
}
