/* A C11 program that sees only the public header: it must compile warning-free and link. */
#include <korvan.h>

#include <stdio.h>
#include <string.h>

static void OnFrame(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData)
{
    (void)handle, (void)frame, (void)length, (void)userData;
}

int main(void)
{
    KrFrameCallback callback = OnFrame;
    DateTime stamp = {2016, 12, 6, 31, 20, 30, 15, 250};
    _KrDev* handle = NULL;
    int failures = 0;

    if (KrLib_GetLibVersion() != 0x00010903u) {
        puts("wrong library version");
        ++failures;
    }
    if (strcmp(KrLib_GetErrorMessage(KR_STATUS_NOT_ENOUGH_SIZE), "not enough size") != 0) {
        puts("wrong message");
        ++failures;
    }
    if (KrLib_CreateWithoutConnect(&handle) != KR_STATUS_OK || KrLib_IsRealDevice(handle) != 0) {
        puts("handle creation failed");
        ++failures;
    }
    {
        /* The telemetry record is plain C: a block of zeros reads as zeros. */
        unsigned char block[KR_TELEMETRY_BLOCK_BYTES] = {0};
        KrTelemetry telemetry;
        telemetry.time = 1;
        if (KrLib_ReadTelemetry(NULL, block, &telemetry) != KR_STATUS_OK || telemetry.time != 0 ||
            KrLib_ReadTelemetry(handle, block, &telemetry) != KR_STATUS_DEVICE_NOT_READY) {
            puts("telemetry record");
            ++failures;
        }
    }
    KrLib_Release(handle);
    (void)callback;
    return failures == 0 && sizeof(stamp) == 16 ? 0 : 1;
}
