/*
 * Decides from state and command alone which state follows and what the caller has to do with the
 * sound device; a command that changes nothing gives the same state with kNone.
 */
#include "platform/media/player_model.h"

namespace vsd::media {

PlayerStep NextStep(WMPPlayState state, PlayerCommand command) {
    if (state == wmppsUndefined)
        return {state, PlayerAction::kNone};
    // Turned into play or pause first, so that a paused item resumes and a stopped one starts, as
    // with kPlay.
    if (command == PlayerCommand::kPlayPause)
        command = state == wmppsPlaying ? PlayerCommand::kPause : PlayerCommand::kPlay;
    switch (command) {
        case PlayerCommand::kPlay:
            if (state == wmppsPlaying)
                return {state, PlayerAction::kNone};
            return {wmppsPlaying, state == wmppsPaused ? PlayerAction::kResume : PlayerAction::kStart};
        case PlayerCommand::kPause:
            if (state != wmppsPlaying)
                return {state, PlayerAction::kNone};
            return {wmppsPaused, PlayerAction::kPause};
        case PlayerCommand::kStop:
        case PlayerCommand::kEnded:
            if (state == wmppsStopped)
                return {state, PlayerAction::kNone};
            return {wmppsStopped, PlayerAction::kStop};
        case PlayerCommand::kPlayPause:
            break;
    }
    return {state, PlayerAction::kNone};
}

}  // namespace vsd::media
