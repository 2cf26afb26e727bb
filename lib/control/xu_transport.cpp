// The status forms of the extension-unit queries: the OS error lands in the handle's host error.
#include "core/handle_call.h"

extern "C" {

unsigned int KrLib_Priv_XuSetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kQuietCall); // the caller holds controlLock
    if (call.failed())
        return call.status();
    return KrLib_Priv_HostErrorToStatus(handle, KrLib_Priv_OsDepXuSetProp(handle, selector, size, data));
}

unsigned int KrLib_Priv_XuGetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data)
{
    korvan::HandleCall call(handle, korvan::HandleLock::None, korvan::kQuietCall); // the caller holds controlLock
    if (call.failed())
        return call.status();
    return KrLib_Priv_HostErrorToStatus(handle, KrLib_Priv_OsDepXuGetProp(handle, selector, size, data));
}

} // extern "C"
