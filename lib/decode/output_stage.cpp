// Output stage (placeholder until gain control lands).
#include "core/internal.h"

extern "C" unsigned int KrLib_Priv_DecodeTemp(_KrDev*, unsigned short*, unsigned char*, unsigned int, unsigned int,
                                              unsigned int)
{
    return KR_STATUS_INVALID_VALUE;
}
