// The plain properties of the camera: configuration word, activity byte and clock, one locked
// extension-unit query each.
#include "control/clock_block.h"
#include "control/config_word.h"
#include "core/handle_call.h"

namespace korvan {

// Writes the word little-endian in one query without checking the handle or taking a lock, so
// reconnection can use it on a handle that is not ready; public callers go through
// KrLib_SetConfig.
unsigned int WriteConfigWord(_KrDev* handle, unsigned short config)
{
    uint8_t block[kConfigSize];
    PutLe16(block, config);
    return KrLib_Priv_XuSetProp(handle, kXuConfig, kConfigSize, block);
}

unsigned int ReadConfigWord(_KrDev* handle, unsigned short* config)
{
    uint8_t block[kConfigSize] = {};
    const unsigned int status = KrLib_Priv_XuGetProp(handle, kXuConfig, kConfigSize, block);
    // On failure *config keeps whatever the caller had in it.
    if (status == KR_STATUS_OK)
        *config = GetLe16(block);
    return status;
}

} // namespace korvan

extern "C" {

unsigned int KrLib_SetConfig(_KrDev* handle, unsigned short config)
{
    // HandleCall takes controlLock for the rest of the call, which ReadConfigWord and
    // WriteConfigWord expect.
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    return korvan::WriteConfigWord(handle, config);
}

unsigned int KrLib_GetConfig(_KrDev* handle, unsigned short* config)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    // The handle is checked before the pointer, so a bad handle reports its own status even when
    // config is null.
    if (!config)
        return KR_STATUS_NULL_POINTER;
    return korvan::ReadConfigWord(handle, config);
}

unsigned int KrLib_GetActive(_KrDev* handle, unsigned int* active)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    if (!active)
        return KR_STATUS_NULL_POINTER;
    uint8_t block[korvan::kActivitySize] = {};
    const unsigned int status = KrLib_Priv_XuGetProp(handle, korvan::kXuActivity, korvan::kActivitySize, block);
    // Only the first byte of the activity block is reported.
    if (status == KR_STATUS_OK)
        *active = block[0];
    return status;
}

unsigned int KrLib_Priv_SetTime(_KrDev* handle)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    DateTime now{};
    // The clock block carries no millisecond, so the camera is set to the whole local second.
    KrLib_Priv_GetLocalDateTime(&now);
    uint8_t block[korvan::kClockSize];
    korvan::MakeClockBlock(now, block);
    return KrLib_Priv_XuSetProp(handle, korvan::kXuClock, korvan::kClockSize, block);
}

} // extern "C"
