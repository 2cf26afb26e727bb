// Subtraction of a stored temperature table from every frame.
#ifndef KORVAN_DECODE_SUBTRACTION_H
#define KORVAN_DECODE_SUBTRACTION_H

#include "core/internal.h"

namespace korvan {

// 273.15 K in table units at a resolution: a pixel equal to its subtraction word lands there.
uint16_t SubtractionZeroPoint(int32_t tempResolution);

// table[i] = table[i] + zeroPoint - subtraction[i], held to 0..65535: a pixel far warmer than its
// reference stays at the top instead of wrapping round to a cold word.
void SubtractTable(uint16_t* table, const uint16_t* subtraction, uint32_t count, uint16_t zeroPoint);

// The decode driver's subtraction step, under decodeLock: subtracts the handle's table when
// subtraction is on, a table is set and the table holds temperatures (not raw counts).
void SubtractionStep(_KrDev* handle);

} // namespace korvan

#endif // KORVAN_DECODE_SUBTRACTION_H
