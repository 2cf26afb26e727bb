// Player internals shared by playback, seeking and the time-based gain pre-scan.
#ifndef KORVAN_FILE_PLAYER_H
#define KORVAN_FILE_PLAYER_H

#include "core/device.h"

namespace korvan {

// Marks the end of the file (fileLock held): the player is at the end, pacing restarts, and the end-of-file callback, if
// any, runs once with the lock held.
void MarkEndOfFile(_KrDev* handle);

// Whether the player thread cannot touch the file now: parked in its pause wait or at the end of the
// file, ended, or not running at all.
bool PlayerQuiet(const _KrDev* handle);

// Gives the records the player read ahead back to the file (fileLock held), so that the position is
// that of the next record it delivers; every seek and pre-scan starts with it. False when the seek
// fails.
bool ReturnReadAhead(_KrDev* handle);

} // namespace korvan

#endif // KORVAN_FILE_PLAYER_H
