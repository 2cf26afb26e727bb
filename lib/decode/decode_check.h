// The decode check that every decode runs first: telemetry revision and temperature resolution.
#ifndef KORVAN_DECODE_DECODE_CHECK_H
#define KORVAN_DECODE_DECODE_CHECK_H

#include "core/handle_call.h"

namespace korvan {

// How decode operations open: decoding runs on the capture thread while the caller's threads may
// be reading the error detail of their own calls, so decode functions leave the error group alone.
inline constexpr HandleCall::Options kDecodeCall{.clearError = false, .needReady = true};
inline constexpr HandleCall::Options kDecodeSetting{.clearError = false, .needReady = false};

// Checks a raw frame against the handle's model, under decodeLock on a ready handle: status 22 when
// the frame's telemetry revision is not the model's, or when a revision 9/10 model has no
// resolution; for revision 14 takes the resolution of this frame (100 or 10) from its telemetry.
unsigned int CheckFrame(_KrDev* handle, const unsigned char* raw);

} // namespace korvan

#endif // KORVAN_DECODE_DECODE_CHECK_H
