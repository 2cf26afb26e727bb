/* Uses the installed library: prints its version and creates and releases a handle. */
#include <korvan.h>

#include <stdio.h>

int main(void)
{
    unsigned int version = KrLib_GetLibVersion();
    _KrDev* handle = NULL;
    unsigned int status = KrLib_CreateWithoutConnect(&handle);
    KrLib_Release(handle);
    printf("libkorvan %u.%u.%u\n", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
    return status == KR_STATUS_OK && version == 0x00010903u ? 0 : 1;
}
