// Reflection correction (placeholder until the feature lands).
#include "decode/reflect_correction.h"

namespace korvan {

void ReflectCorrStep(_KrDev*, uint16_t*) {}

} // namespace korvan
