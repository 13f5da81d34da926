/*
 * Turns player states into codes and decides, from the state and time saved when voice dialing
 * starts, whether a restart must be paused again and whether the music resumes.
 */
#include "mediaplugin/play_state.h"

namespace vsd {

PlayStateCode PlayStateFromPlayer(LONG player_state) {
    switch (player_state) {
        case 1:
            return PLAYSTATE_STOPPED;
        case 2:
            return PLAYSTATE_PAUSED;
        case 3:
            return PLAYSTATE_PLAYING;
        default:
            return PLAYSTATE_OTHER;
    }
}

bool VoiceDialingState::End() {
    const PlayStateCode remembered = saved_;
    saved_ = PLAYSTATE_NONE;
    pause_time_ = kNoPauseTime;
    return remembered == PLAYSTATE_PLAYING;
}

bool VoiceDialingState::Change(LONG player_state, DWORD now) {
    current_ = PlayStateFromPlayer(player_state);
    if (current_ != PLAYSTATE_PLAYING || saved_ == PLAYSTATE_NONE)
        return false;
    // At the pause's own tick nothing is a restart; 1999 ms later still is, 2000 ms is not.
    if (!(pause_time_ < now && now - pause_time_ < kRestartWindowMs))
        return false;
    saved_ = PLAYSTATE_PLAYING;
    return true;
}

}  // namespace vsd
