// Capture session. PLACEHOLDER: only the release that handle release needs; the capture helper
// replaces this file with the real session.
#include "core/internal.h"

extern "C" void KrLib_CaptureRelease(_KrDev*) {}
