// The player's state machine: one transition function for every change of state.
#include "file/play_state.h"

namespace korvan {
namespace {

using S = KrPlayState;

// The state `event` leads to from `from`, or `from` itself when the event does not apply.
S Next(S from, PlayEvent event)
{
    switch (event) {
    case PlayEvent::Start:
        return from == S::Idle ? S::Playing : from;
    case PlayEvent::StartFailed:
        return from == S::Playing ? S::Idle : from;
    case PlayEvent::Pause:
        return from == S::Playing ? S::Paused : from == S::AtEnd ? S::PausedAtEnd : from;
    case PlayEvent::Resume:
        return from == S::Paused ? S::Playing : from == S::PausedAtEnd ? S::AtEnd : from;
    case PlayEvent::EndOfFile:
        return from == S::Playing ? S::AtEnd : from == S::Paused ? S::PausedAtEnd : from;
    case PlayEvent::LeaveEnd:
        return from == S::AtEnd ? S::Playing : from == S::PausedAtEnd ? S::Paused : from;
    case PlayEvent::Fail:
        return PlayReading(from) ? S::Failed : from;
    case PlayEvent::Stop:
        return PlayRunning(from) ? S::Stopped : from;
    }
    return from;
}

// Events that hold in their target state already, and so apply there too.
bool AppliesUnchanged(S state, PlayEvent event)
{
    switch (event) {
    case PlayEvent::Pause:
        return PlayPaused(state);
    case PlayEvent::Resume:
        return state == S::Playing || state == S::AtEnd;
    case PlayEvent::EndOfFile:
        return PlayAtEnd(state);
    case PlayEvent::LeaveEnd:
        return state == S::Playing || state == S::Paused;
    default:
        return false;
    }
}

} // namespace

bool PlayTransition(_KrDev* handle, PlayEvent event)
{
    const S from = handle->playState.load();
    const S to = Next(from, event);
    if (to == from)
        return AppliesUnchanged(from, event);
    handle->playState.store(to);
    return true;
}

} // namespace korvan
