// The decode settings snapshot: what one decode reads of the handle's settings, once.
#ifndef KORVAN_DECODE_DECODE_SETTINGS_H
#define KORVAN_DECODE_DECODE_SETTINGS_H

#include "core/device.h"

namespace korvan {

// Copies the handle's decode settings into decodeSnapshot; decodeLock is held. Every step of the
// decode that follows reads the snapshot, never the settings themselves.
void TakeDecodeSnapshot(_KrDev* handle);

} // namespace korvan

#endif // KORVAN_DECODE_DECODE_SETTINGS_H
