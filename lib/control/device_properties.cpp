// The plain properties of the camera: configuration word, activity byte and clock, one locked
// extension-unit query each.
#include "control/clock_block.h"
#include "core/handle_call.h"

extern "C" {

unsigned int KrLib_SetConfig(_KrDev* handle, unsigned short config)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    uint8_t block[korvan::kConfigSize];
    korvan::PutLe16(block, config);
    return KrLib_Priv_XuSetProp(handle, korvan::kXuConfig, korvan::kConfigSize, block);
}

unsigned int KrLib_GetConfig(_KrDev* handle, unsigned short* config)
{
    korvan::HandleCall call(handle, korvan::HandleLock::Control);
    if (call.failed())
        return call.status();
    if (!config)
        return KR_STATUS_NULL_POINTER;
    uint8_t block[korvan::kConfigSize] = {};
    const unsigned int status = KrLib_Priv_XuGetProp(handle, korvan::kXuConfig, korvan::kConfigSize, block);
    if (status == KR_STATUS_OK)
        *config = korvan::GetLe16(block);
    return status;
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
    KrLib_Priv_GetLocalDateTime(&now);
    uint8_t block[korvan::kClockSize];
    korvan::MakeClockBlock(now, block);
    return KrLib_Priv_XuSetProp(handle, korvan::kXuClock, korvan::kClockSize, block);
}

} // extern "C"
