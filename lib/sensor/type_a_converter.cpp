// Type A converter (placeholder until the converter lands).
#include "core/internal.h"

extern "C" unsigned int KrLib_Priv_Decode_TEMPERATURE_16_A(_KrDev*, unsigned char*, unsigned char*, unsigned int)
{
    return KR_STATUS_INVALID_STATE;
}
