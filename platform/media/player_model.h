// What the media player does with a command in each play state, apart from any window or sound device.
#pragma once

#include "platform/media/media_player.h"

namespace vsd::media {

enum class PlayerCommand {
    kPlay,
    kPause,
    kStop,
    kPlayPause,  // the mapped key and the screen's play/pause button: pause when playing, else play
    kEnded,      // the item has played to its end
};

enum class PlayerAction {
    kNone,
    kStart,   // open the sound device and play the item from its start
    kResume,  // continue where the playback was paused
    kPause,
    kStop,  // close the sound device; the item starts again from its beginning
};

struct PlayerStep {
    WMPPlayState state;  // the state after the command
    PlayerAction action;
};

// `state` is wmppsUndefined while no item is open, else stopped, paused or playing.
PlayerStep NextStep(WMPPlayState state, PlayerCommand command);

}  // namespace vsd::media
