// The player's state machine: the events that move it and the questions the calls ask of it.
#ifndef KORVAN_FILE_PLAY_STATE_H
#define KORVAN_FILE_PLAY_STATE_H

#include "core/device.h"

namespace korvan {

enum class PlayEvent {
    Start,       // the caller starts playback
    StartFailed, // the player thread could not be created
    Pause,
    Resume,
    EndOfFile,   // a read, or a seek, met the end of the file
    LeaveEnd,    // a seek found a record
    Fail,        // a read failed
    Stop,
};

// Moves the player by `event`, with fileLock held. Returns false, leaving the state alone, when the
// event does not apply in the present state (a start while playing, a stop while idle, a pause
// while failed).
bool PlayTransition(_KrDev* handle, PlayEvent event);

// Started and not yet stopped: a failed player counts, as only a stop ends playing.
inline bool PlayRunning(KrPlayState state)
{
    return state != KrPlayState::Idle && state != KrPlayState::Stopped;
}

// Running with a thread (or passive reader) that still reads.
inline bool PlayReading(KrPlayState state)
{
    return PlayRunning(state) && state != KrPlayState::Failed;
}

inline bool PlayPaused(KrPlayState state)
{
    return state == KrPlayState::Paused || state == KrPlayState::PausedAtEnd;
}

inline bool PlayAtEnd(KrPlayState state)
{
    return state == KrPlayState::AtEnd || state == KrPlayState::PausedAtEnd;
}

} // namespace korvan

#endif // KORVAN_FILE_PLAY_STATE_H
