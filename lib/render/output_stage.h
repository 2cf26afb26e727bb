// The output stage (KrLib_Priv_DecodeTemp in core/internal.h) and its drawing step on its own.
#ifndef KORVAN_RENDER_OUTPUT_STAGE_H
#define KORVAN_RENDER_OUTPUT_STAGE_H

#include "core/internal.h"

#include <cstdint>

namespace korvan {

// Draws pixelCount levels (0..1023; anything above is shown as 1023) as the pixels of image mode `mode`,
// lines packed, into out, which holds pixelCount x the mode's bytes per pixel. False for a mode that is not
// an image mode. The colour lookup of the decoder without its gain control.
bool DrawLevelsAsImage(const _KrDev* handle, const uint16_t* levels, unsigned mode, uint8_t* out);

} // namespace korvan

#endif // KORVAN_RENDER_OUTPUT_STAGE_H
