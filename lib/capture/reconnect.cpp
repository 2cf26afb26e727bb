// Reconnecting a camera: the exported entry point.
#include "core/internal.h"

extern "C" unsigned int KrLib_Reconnect(_KrDev* handle)
{
    return KrLib_Priv_OsDepReconnect(handle);
}
