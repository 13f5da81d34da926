/*
 * Checks the player's transition rule as a table: each row gives a state and a command, and
 * NextStep must return the next state together with the action for the playback. No window or
 * sound device is involved.
 */
#include "platform/media/player_model.h"

#include <gtest/gtest.h>

namespace vsd::media {
namespace {

TEST(PlayerModel, EachCommandInEachState) {
    using C = PlayerCommand;
    using A = PlayerAction;
    struct Case {
        WMPPlayState state;
        PlayerCommand command;
        WMPPlayState next;
        PlayerAction action;
    };
    // kPlayPause depends on the state: it starts from stopped, pauses while playing and resumes
    // from paused. kEnded is tried while playing, where it gives the same step as kStop. A command
    // that changes nothing must also return kNone.
    const Case cases[] = {
        {wmppsUndefined, C::kPlay, wmppsUndefined, A::kNone},  // nothing open
        {wmppsUndefined, C::kPlayPause, wmppsUndefined, A::kNone},
        {wmppsStopped, C::kPlay, wmppsPlaying, A::kStart},
        {wmppsStopped, C::kPause, wmppsStopped, A::kNone},
        {wmppsStopped, C::kStop, wmppsStopped, A::kNone},
        {wmppsStopped, C::kPlayPause, wmppsPlaying, A::kStart},
        {wmppsPlaying, C::kPlay, wmppsPlaying, A::kNone},
        {wmppsPlaying, C::kPause, wmppsPaused, A::kPause},
        {wmppsPlaying, C::kPlayPause, wmppsPaused, A::kPause},
        {wmppsPlaying, C::kStop, wmppsStopped, A::kStop},
        {wmppsPlaying, C::kEnded, wmppsStopped, A::kStop},
        {wmppsPaused, C::kPlay, wmppsPlaying, A::kResume},
        {wmppsPaused, C::kPlayPause, wmppsPlaying, A::kResume},
        {wmppsPaused, C::kPause, wmppsPaused, A::kNone},
        {wmppsPaused, C::kStop, wmppsStopped, A::kStop},
    };
    for (const Case& c : cases) {
        const PlayerStep step = NextStep(c.state, c.command);
        // The state and command are printed as numbers to identify the failing row, since the loop
        // goes on after a failure.
        EXPECT_EQ(step.state, c.next) << c.state << " " << static_cast<int>(c.command);
        EXPECT_EQ(step.action, c.action) << c.state << " " << static_cast<int>(c.command);
    }
}

}  // namespace
}  // namespace vsd::media
