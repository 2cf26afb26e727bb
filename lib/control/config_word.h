// The camera's configuration word, read and written by one extension-unit query each; the caller
// holds controlLock. Reconnection uses these directly on a handle that is not ready.
#ifndef KORVAN_CONTROL_CONFIG_WORD_H
#define KORVAN_CONTROL_CONFIG_WORD_H

#include "core/internal.h"

namespace korvan {

unsigned int ReadConfigWord(_KrDev* handle, unsigned short* config);
unsigned int WriteConfigWord(_KrDev* handle, unsigned short config);

} // namespace korvan

#endif // KORVAN_CONTROL_CONFIG_WORD_H
