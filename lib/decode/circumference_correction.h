// Circumference correction: raises the raw counts toward the image edges, where the lens loses
// signal, by a weight that grows with the squared distance from the centre.
#ifndef KORVAN_DECODE_CIRCUMFERENCE_CORRECTION_H
#define KORVAN_DECODE_CIRCUMFERENCE_CORRECTION_H

#include "core/internal.h"

namespace korvan {

// Weight of pixel (x, y): squared distance from (width / 2, height / 2) in integer halves, x 0.005.
double CircumferenceWeight(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Strength from the focal-plane temperature: 5.0 at or below 270 K, falling linearly to 0.0 at the
// upper limit (500 K while the last FFC lies within the first minute of running, else 315 K).
double CircumferenceFactor(uint16_t fpaTemp, uint32_t timeAtFfc);

// The decode driver's circumference step, under decodeLock: writes the corrected image and the
// unchanged extra lines to correctedFrame, building its buffers and the weights on first use.
// Status 0 or 2 (no memory).
unsigned int CorrectCircumference(_KrDev* handle, const unsigned char* raw);

} // namespace korvan

#endif // KORVAN_DECODE_CIRCUMFERENCE_CORRECTION_H
