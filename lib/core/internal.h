// Library-internal functions shared between subsystems. They have C linkage and stay visible in
// the symbol table under their KrLib_Priv_ names, but users do not call them.
#ifndef KORVAN_CORE_INTERNAL_H
#define KORVAN_CORE_INTERNAL_H

#include "device.h"

#define KORVAN_PRIV KORVAN_API

// The device paths of the handles a caller already holds, which the scan skips and removes
// (lib/core/discovery.h).
struct KrKnownPaths;

// What the discovery functions hand to the opening step.
struct DeviceOpenInfo {
    uint32_t hostError;
    char devicePath[256];
};

extern "C" {

// Status and error group
KORVAN_PRIV void KrLib_Priv_ClearError(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_HostErrorToStatus(_KrDev* handle, int osError);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepHostErrorToStatus(int osError);

// Handle lifecycle and library use count
KORVAN_PRIV int KrLib_Priv_CheckID(int vendorId, int productId);
KORVAN_PRIV unsigned int KrLib_Priv_Init(unsigned int* hostError);
KORVAN_PRIV void KrLib_Priv_UnInit(void);
KORVAN_PRIV void KrLib_Priv_OsDepCreateWithoutConnect(_KrDev* handle);
KORVAN_PRIV void KrLib_Priv_OsDepRelease(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepIsRealDevice(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepInit(void);
KORVAN_PRIV void KrLib_Priv_OsDepUnInit(void);

// Model table
KORVAN_PRIV void KrLib_Priv_SetFrameSpecByVIDPID(_KrDev* handle);

// Discovery and device list
KORVAN_PRIV unsigned int KrLib_Priv_Create(_KrDev** out, DeviceOpenInfo* info);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepCreate(_KrDev* handle, DeviceOpenInfo* info);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepGetDevices(unsigned int useCount, _KrDev*** list, unsigned int* count,
                                                    KrKnownPaths* known, unsigned int* hostError);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepReconnect(_KrDev* handle);

// Identity
KORVAN_PRIV unsigned char KrLib_Priv_GetInfoFlags(_KrDev* handle);
KORVAN_PRIV void KrLib_Priv_GetExtInfo(_KrDev* handle, unsigned char* buffer, unsigned int size);
KORVAN_PRIV void KrLib_Priv_SetExtInfo(_KrDev* handle, const unsigned char* buffer, unsigned int size);

// Platform primitives
KORVAN_PRIV void KrLib_Priv_GetLocalDateTime(DateTime* out);
KORVAN_PRIV void KrLib_Priv_GetSysDateTime(DateTime* out);
KORVAN_PRIV void KrLib_Priv_SysTimeToLocalTime(const DateTime* in, DateTime* out);
KORVAN_PRIV long long KrLib_Priv_GetSysTime(void);
KORVAN_PRIV void KrLib_Priv_Sleep(unsigned int ms);

// Extension-unit transport
KORVAN_PRIV int KrLib_Priv_ioctl(int fd, unsigned long request, void* arg);
KORVAN_PRIV int KrLib_Priv_OsDepXuSetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data);
KORVAN_PRIV int KrLib_Priv_OsDepXuGetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data);
KORVAN_PRIV unsigned int KrLib_Priv_XuSetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data);
KORVAN_PRIV unsigned int KrLib_Priv_XuGetProp(_KrDev* handle, unsigned char selector, unsigned short size, void* data);

// Sensor commands, configuration, clock, information
KORVAN_PRIV unsigned int KrLib_Priv_Transact(_KrDev* handle, unsigned char requestSelector, const void* request,
                                             unsigned short requestSize, unsigned char statusSelector,
                                             void* response, unsigned short responseSize);
KORVAN_PRIV unsigned int KrLib_Priv_DeviceGetInfo(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_SetTime(_KrDev* handle);

// Capture
KORVAN_PRIV void KrLib_Priv_SetFrameRate(_KrDev* handle, unsigned int frameRateMode);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepCaptureSetup(_KrDev* handle, unsigned int frameRateMode,
                                                      KrFrameCallback callback, void* userData);
KORVAN_PRIV void KrLib_Priv_OsDepCaptureRelease(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepCaptureStart(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepCaptureStop(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepObserverStart(_KrDev* handle);
KORVAN_PRIV void KrLib_Priv_OsDepObserverStop(_KrDev* handle);
KORVAN_PRIV void KrLib_Priv_OsDepSetPreProc(_KrDev* handle, KrPreProcHook hook);

// Decoding
KORVAN_PRIV unsigned int KrLib_Priv_DecodeTemp(_KrDev* handle, unsigned short* table, unsigned char* out,
                                               unsigned int outSize, unsigned int stride, unsigned int mode);
KORVAN_PRIV void KrLib_Priv_EnableRefTemp(_KrDev* handle, unsigned int on);
KORVAN_PRIV unsigned int KrLib_Priv_GetReflectCorrFmtSize(_KrDev* handle);

// Sensor-model converters (the KrTempConverter signature)
KORVAN_PRIV unsigned int KrLib_Priv_Decode_TEMPERATURE_16_A(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                            unsigned int outSize);
KORVAN_PRIV unsigned int KrLib_Priv_Decode_TEMPERATURE_16_B(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                            unsigned int outSize);
KORVAN_PRIV unsigned int KrLib_Priv_Decode_TEMPERATURE_16_D(_KrDev* handle, unsigned char* raw, unsigned char* out,
                                                            unsigned int outSize);

// Recording and playback
KORVAN_PRIV unsigned int KrLib_Priv_FileReadStart(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_FileReadStop(_KrDev* handle);
KORVAN_PRIV void* KrLib_Priv_FileReadProc(_KrDev* handle);
KORVAN_PRIV unsigned int KrLib_Priv_OsDepFileReadThreadStart(_KrDev* handle);
KORVAN_PRIV void KrLib_Priv_OsDepFileReadThreadStop(_KrDev* handle);
KORVAN_PRIV FILE* KrLib_Priv_OsDepFOpen(const char* path, const char* mode);
// Opens an existing regular file for reading and gives its size: 0, 23 when it cannot be opened or
// is not a regular file (a FIFO, a device, a directory), 2 without memory.
KORVAN_PRIV unsigned int KrLib_Priv_OsDepOpenRegularFile(const char* path, FILE** stream, int64_t* size);

} // extern "C"

#endif // KORVAN_CORE_INTERNAL_H
