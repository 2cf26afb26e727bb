// Isotherms: pixels of the image output modes whose temperature lies in an isotherm band take the
// band's colour instead of the colour table's.
#ifndef KORVAN_RENDER_ISOTHERM_PAINT_H
#define KORVAN_RENDER_ISOTHERM_PAINT_H

#include "core/internal.h"

#include <cstddef>
#include <cstdint>

namespace korvan {

// How the colour pixels of an image are stored.
enum class ColourPixels { Rgb24, Rgb32, Rgb565 };

// Paints the handle's isotherm bands over an image drawn from `table` (width pixels a line,
// lineBytes apart), under decodeLock. Nothing when no band is on or the table holds raw counts.
void PaintIsotherms(const _KrDev* handle, const uint16_t* table, uint8_t* out, size_t lineBytes, ColourPixels format);

} // namespace korvan

#endif // KORVAN_RENDER_ISOTHERM_PAINT_H
