// The status forms of the extension-unit queries: the OS error lands in the handle's host error.
#include "core/internal.h"

extern "C" {

unsigned int KrLib_Priv_XuSetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data)
{
    return KrLib_Priv_HostErrorToStatus(handle, KrLib_Priv_OsDepXuSetProp(handle, selector, size, data));
}

unsigned int KrLib_Priv_XuGetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data)
{
    return KrLib_Priv_HostErrorToStatus(handle, KrLib_Priv_OsDepXuGetProp(handle, selector, size, data));
}

} // extern "C"
