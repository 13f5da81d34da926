// What the plug-in keeps of the player's play state around voice dialing, apart from COM and windows: the
// current state from the player's events, the state saved when voice dialing started and when that was.
#pragma once

#include "platform/core/types.h"

namespace vsd {

enum PlayStateCode : int {
    PLAYSTATE_NONE = 2001,  // none, not determined, or no saved state
    PLAYSTATE_STOPPED = 2002,
    PLAYSTATE_PAUSED = 2003,
    PLAYSTATE_PLAYING = 2004,
    PLAYSTATE_OTHER = 2005,
};

// The code of a player state (1 stopped, 2 paused, 3 playing, anything else other).
PlayStateCode PlayStateFromPlayer(LONG player_state);

// A player that starts again within this time after voice dialing paused it is paused again.
inline constexpr DWORD kRestartWindowMs = 2000;
inline constexpr DWORD kNoPauseTime = 0xFFFFFFFF;  // -1: no voice dialing in progress

class VoiceDialingState {
  public:
    PlayStateCode current() const { return current_; }
    PlayStateCode saved() const { return saved_; }
    DWORD pause_time() const { return pause_time_; }

    // Voice dialing starts at `now`: the first start saves the state `query` finds; a second start before
    // the end keeps what the first saved.
    template <class Query>
    void Start(DWORD now, Query query) {
        if (saved_ != PLAYSTATE_NONE)
            return;
        pause_time_ = now;
        saved_ = query();
    }
    // Voice dialing ended: forgets the saved state; true when the player was playing before it started.
    bool End();
    // A play-state event at `now`; true when the player restarted by itself right after voice dialing
    // paused it, which must then be paused again (and resumed at the end).
    bool Change(LONG player_state, DWORD now);

  private:
    PlayStateCode current_ = PLAYSTATE_NONE;
    PlayStateCode saved_ = PLAYSTATE_NONE;
    DWORD pause_time_ = kNoPauseTime;
};

}  // namespace vsd
