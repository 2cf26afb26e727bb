// Identity and state accessors: versions, USB and firmware identity, serial number, name, frame
// size and rate, the camera-lost flag and the information blocks that recordings carry.
#include "core/handle_call.h"

#include <cstring>

namespace {

// Major, minor and patch are packed into bits 16 and up, 8 to 15 and 0 to 7: version 2.3.1 gives
// 0x020301.
constexpr unsigned int kLibVersion = (KORVAN_VERSION_MAJOR << 16) | (KORVAN_VERSION_MINOR << 8) | KORVAN_VERSION_PATCH;
constexpr unsigned int kSupportedFirmwareVersion = 0x0100; // 1.0
constexpr unsigned int kExtInfoSize = std::tuple_size_v<KrExtInfo>;
constexpr size_t kNameSize = sizeof(_KrDev::deviceName);
// CopyText bounds both the name and the path by kNameSize, which holds only while the two arrays
// have the same size.
static_assert(sizeof(_KrDev::devicePath) == kNameSize, "one copy limit serves the name and the path");

// Copies a handle's text into the caller's buffer of `length` bytes, cut to fit and terminated.
char* CopyText(const char* text, char* buffer, int length)
{
    if (!buffer)
        return nullptr;
    // A null buffer gives null; a length below 1 returns the buffer unwritten, since there is no
    // room even for the terminator.
    if (length < 1)
        return buffer;
    const size_t limit = static_cast<size_t>(length) - 1;
    // The copy is cut at both the caller's room and the field: with length 8 and a name of ten
    // characters, limit is 7, seven characters are copied and buffer[7] ends them.
    const size_t count = strnlen(text, limit < kNameSize ? limit : kNameSize - 1);
    std::memcpy(buffer, text, count);
    buffer[count] = '\0';
    return buffer;
}

} // namespace

using korvan::HandleCall;
using korvan::HandleGet;
using korvan::HandleLock;
using korvan::kQuietCall;

// The identity is set while the handle is opened and never changes afterwards: no lock.
extern "C" {

unsigned int KrLib_GetLibVersion(void)
{
    return kLibVersion;
}

unsigned int KrLib_GetSupportedFWVersion(void)
{
    return kSupportedFirmwareVersion;
}

unsigned short KrLib_GetVendorID(_KrDev* handle)
{
    // Like every HandleGet getter here, a null handle gives the fallback, 0, while a handle that
    // is not ready still answers and the error group stays as it was.
    return HandleGet<unsigned short>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->deviceInfo.vendorId; });
}

unsigned short KrLib_GetProductID(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->deviceInfo.productId; });
}

unsigned short KrLib_GetReleaseNumber(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0,
                                     [](_KrDev* h) { return h->deviceInfo.releaseNumber; });
}

unsigned short KrLib_GetFirmwareVersion(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0,
                                     [](_KrDev* h) { return h->deviceInfo.firmwareVersion; });
}

unsigned long long KrLib_GetSerialNumberAsUINT64(_KrDev* handle)
{
    return HandleGet<unsigned long long>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->serialNumber; });
}

void KrLib_GetSerialNumber(_KrDev* handle, unsigned short* out)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (call.failed() || !out)
        return;
    // A zero serialNumber falls back to the raw words; otherwise the four 16-bit words go out
    // lowest first, so 0x0004000300020001 gives 1, 2, 3, 4, and out must hold four words.
    if (handle->serialNumber == 0) {
        std::memcpy(out, handle->deviceInfo.serialWords, sizeof(handle->deviceInfo.serialWords));
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned short>(handle->serialNumber >> (16 * i));
}

unsigned short KrLib_GetFrameWidth(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0,
                                     [](_KrDev* h) { return static_cast<unsigned short>(h->width); });
}

unsigned short KrLib_GetFrameHeight(_KrDev* handle)
{
    return HandleGet<unsigned short>(handle, HandleLock::None, 0,
                                     [](_KrDev* h) { return static_cast<unsigned short>(h->height); });
}

unsigned int KrLib_GetFrameRateDenominator(_KrDev* handle)
{
    // The fallback denominator is 1, so a null handle gives the rate 0/1 rather than a zero
    // divisor.
    return HandleGet<unsigned int>(handle, HandleLock::None, 1, [](_KrDev* h) { return h->frameRateDenominator; });
}

unsigned int KrLib_GetFrameRateNumerator(_KrDev* handle)
{
    return HandleGet<unsigned int>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->frameRateNumerator; });
}

unsigned int KrLib_GetDisconnected(_KrDev* handle)
{
    return HandleGet<unsigned int>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->disconnected.load(); });
}

char* KrLib_GetDeviceName(_KrDev* handle, char* buffer, int length)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    // On a failed call the empty string is copied, so a usable buffer still ends up terminated.
    return CopyText(call.failed() ? "" : handle->deviceName, buffer, length);
}

char* KrLib_GetDeviceFile(_KrDev* handle, char* buffer, int length)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    return CopyText(call.failed() ? "" : handle->devicePath, buffer, length);
}

// The wide name is never filled on this platform.
unsigned short* KrLib_GetDeviceNameW(_KrDev*, unsigned short* buffer, int length)
{
    // No handle is looked at: a non-null buffer with length 1 or more just gets an empty string.
    if (!buffer)
        return nullptr;
    if (length >= 1)
        buffer[0] = 0;
    return buffer;
}

unsigned char KrLib_Priv_GetInfoFlags(_KrDev* handle)
{
    return HandleGet<unsigned char>(handle, HandleLock::None, 0, [](_KrDev* h) { return h->deviceInfo.infoFlags; });
}

// Sizes above the block are clamped: nothing is read or written past its 128 bytes.
void KrLib_Priv_GetExtInfo(_KrDev* handle, unsigned char* buffer, unsigned int size)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (call.failed() || !buffer)
        return;
    // The whole block is copied out first; a caller's size of 16 copies 16 bytes, and any size
    // above kExtInfoSize copies kExtInfoSize.
    const KrExtInfo info = handle->extInfo.Load();
    std::memcpy(buffer, info.data(), size < kExtInfoSize ? size : kExtInfoSize);
}

void KrLib_Priv_SetExtInfo(_KrDev* handle, const unsigned char* buffer, unsigned int size)
{
    HandleCall call(handle, HandleLock::None, kQuietCall);
    if (call.failed() || !buffer)
        return;
    // Only the first bytes are replaced inside Update; the rest of the block keeps its earlier
    // contents.
    handle->extInfo.Update(
        [&](KrExtInfo& info) { std::memcpy(info.data(), buffer, size < kExtInfoSize ? size : kExtInfoSize); });
}

} // extern "C"
