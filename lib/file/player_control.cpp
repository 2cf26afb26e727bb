// Player start and stop (placeholder until playback lands).
#include "core/internal.h"

extern "C" unsigned int KrLib_Priv_FileReadStart(_KrDev*)
{
    return KR_STATUS_INVALID_STATE;
}

extern "C" unsigned int KrLib_Priv_FileReadStop(_KrDev*)
{
    return KR_STATUS_INVALID_STATE;
}
