// The centikelvin output: a temperature table rescaled to hundredths of a kelvin.
#ifndef KORVAN_RENDER_CENTIKELVIN_H
#define KORVAN_RENDER_CENTIKELVIN_H

#include "core/internal.h"

#include <cstdint>

namespace korvan {

// Writes the handle's pixelCount table words as words of 0.01 K (saturating at 65535) into `out`:
// 6 when outSize is short of imageBytes, 22 when the table holds raw counts or its resolution does not
// divide a hundred.
unsigned int WriteCentikelvin(const _KrDev* handle, const uint16_t* table, unsigned char* out, unsigned int outSize);

} // namespace korvan

#endif // KORVAN_RENDER_CENTIKELVIN_H
