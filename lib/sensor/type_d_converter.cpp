// Type D converter (placeholder until the converter lands).
#include "core/internal.h"

extern "C" unsigned int KrLib_Priv_Decode_TEMPERATURE_16_D(_KrDev*, unsigned char*, unsigned char*, unsigned int)
{
    return KR_STATUS_INVALID_STATE;
}
