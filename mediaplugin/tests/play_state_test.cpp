// The plug-in's bookkeeping of the player's state around voice dialing, at given times.
#include "mediaplugin/play_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace vsd {
namespace {

// Only 1 to 3 have codes of their own; 0, 8 and -1 take the default branch, below, above and on
// the negative side of that range.
TEST(PlayState, PlayerStatesMapToTheirCodes) {
    const std::pair<LONG, PlayStateCode> cases[] = {
        {0, PLAYSTATE_OTHER},   {1, PLAYSTATE_STOPPED}, {2, PLAYSTATE_PAUSED},
        {3, PLAYSTATE_PLAYING}, {8, PLAYSTATE_OTHER},   {-1, PLAYSTATE_OTHER},
    };
    for (const auto& [player, code] : cases)
        EXPECT_EQ(PlayStateFromPlayer(player), code) << player;
}

// One voice call: the player's state when it starts at t = 10000 ms, the play-state events after that, and
// what the plug-in must do.
struct Event {
    // A tick count on the same clock as the start, not an offset: 11500 is 1500 ms after the
    // pause.
    DWORD at;
    LONG state;
    bool pause_again;
};
struct Case {
    const char* what;
    // What the query passed to Start() returns, and so the first saved state.
    PlayStateCode found_at_start;
    std::vector<Event> events;
    bool resume_at_end;
};

// A restart inside the window changes what the end does. Found paused, playing at 11500: 1500 <
// 2000, so Change() saves playing and End() returns true. Playing at 12500 instead: 2500 is too
// late, the saved state stays paused and End() returns false.
TEST(PlayState, VoiceDialingSavesPausesAgainAndResumes) {
    const Case cases[] = {
        {"playing: paused, then resumed", PLAYSTATE_PLAYING, {{10010, 2, false}}, true},
        {"already paused: nothing to resume", PLAYSTATE_PAUSED, {}, false},
        {"stopped", PLAYSTATE_STOPPED, {}, false},
        {"restarts by itself 1.5 s after the pause",
         PLAYSTATE_PLAYING,
         {{10010, 2, false}, {11500, 3, true}},
         true},
        {"restarts by itself while it was paused before", PLAYSTATE_PAUSED, {{11500, 3, true}}, true},
        {"restarts 2.5 s after: left playing", PLAYSTATE_PAUSED, {{12500, 3, false}}, false},
        {"restart at the very tick of the pause is not after it",
         PLAYSTATE_PAUSED,
         {{10000, 3, false}},
         false},
        {"paused or stopped again are no restart",
         PLAYSTATE_PLAYING,
         {{10100, 2, false}, {10200, 1, false}},
         true},
    };
    for (const Case& c : cases) {
        VoiceDialingState state;
        // The real query would ask the player, so Start() must call it exactly once.
        int queries = 0;
        state.Start(10000, [&] {
            ++queries;
            return c.found_at_start;
        });
        EXPECT_EQ(queries, 1) << c.what;
        // Checked before the events, because a restart among them overwrites the saved state.
        EXPECT_EQ(state.saved(), c.found_at_start) << c.what;
        EXPECT_EQ(state.pause_time(), 10000u) << c.what;
        for (const Event& event : c.events)
            EXPECT_EQ(state.Change(event.state, event.at), event.pause_again) << c.what << " at " << event.at;
        EXPECT_EQ(state.End(), c.resume_at_end) << c.what;
        EXPECT_EQ(state.saved(), PLAYSTATE_NONE) << c.what;
        EXPECT_EQ(state.pause_time(), kNoPauseTime) << c.what;
    }
}

TEST(PlayState, ASecondStartKeepsTheFirstSavedStateAndTime) {
    VoiceDialingState state;
    state.Start(5000, [] { return PLAYSTATE_PLAYING; });
    // This query runs only if the second start goes past the check for a saved state; its
    // different answer would then show in saved() as well.
    state.Start(6000, [] {
        ADD_FAILURE() << "the state is not asked again";
        return PLAYSTATE_PAUSED;
    });
    EXPECT_EQ(state.saved(), PLAYSTATE_PLAYING);
    EXPECT_EQ(state.pause_time(), 5000u);
}

TEST(PlayState, EventsOutsideVoiceDialingOnlyFollowTheState) {
    VoiceDialingState state;
    EXPECT_EQ(state.current(), PLAYSTATE_NONE);
    // Change() stores the current state before it looks for a saved one, so the event is followed
    // although the result is false.
    EXPECT_FALSE(state.Change(3, 100));
    EXPECT_EQ(state.current(), PLAYSTATE_PLAYING);
    EXPECT_FALSE(state.End());  // an end without a start resumes nothing
}

}  // namespace
}  // namespace vsd
