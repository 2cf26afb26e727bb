// Small pieces both tools need: prefix options, opening the first or a named camera, a resuming sleep.
#ifndef KORVAN_TOOLS_OPTION_TEXT_H
#define KORVAN_TOOLS_OPTION_TEXT_H

#include "korvan.h"

namespace korvan::tools {

// True when `arg` begins with the whole text of `option` (options are recognised by prefix).
bool MatchesOption(const char* arg, const char* option);

// Opens the camera behind devicePath, or the first camera of the device list when devicePath is
// null; the other cameras of the list are released. Returns the library status.
unsigned int OpenCamera(const char* devicePath, _KrDev** handle, unsigned int* hostError);

// Sleeps ms milliseconds; a signal that interrupts the sleep does not shorten it.
void SleepMs(unsigned int ms);

} // namespace korvan::tools

#endif // KORVAN_TOOLS_OPTION_TEXT_H
