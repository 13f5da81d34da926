/*
 * Checks how events change state and whom they release, within one process. The parameterised
 * tests run once without a name and once with one, so both kinds of event must behave alike. State
 * changes are checked with waits of 0 on the test's own thread, while blocking waits run on a
 * second thread whose exit code carries the wait result back. Each test closes its handles, since
 * a named event left open would be found again by the next create.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/sync/tests/sync_fixture.h"

namespace vsd::testing {
namespace {

// One event and the calls made on it in order. 0 can stand for a wait because the three
// modifications are 1 to 3.
struct EventCase {
    const char* what;
    bool manual_reset;
    bool initial_state;
    // Each step: a modification (EVENT_SET, EVENT_RESET, EVENT_PULSE) or 0 for a Wait(0), with its expected
    // result.
    std::vector<std::pair<DWORD, DWORD>> steps;
};

class EventTest : public DeviceTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(EventTest, StateFollowsTheResetKind) {
    const EventCase cases[] = {
        {"auto, initially set, releases one wait", false, true, {{0, WAIT_OBJECT_0}, {0, WAIT_TIMEOUT}}},
        {"auto, initially reset",
         false,
         false,
         {{0, WAIT_TIMEOUT}, {EVENT_SET, TRUE}, {0, WAIT_OBJECT_0}, {0, WAIT_TIMEOUT}}},
        {"auto, set twice is one signal",
         false,
         false,
         {{EVENT_SET, TRUE}, {EVENT_SET, TRUE}, {0, WAIT_OBJECT_0}, {0, WAIT_TIMEOUT}}},
        {"manual stays set",
         true,
         false,
         {{EVENT_SET, TRUE}, {0, WAIT_OBJECT_0}, {0, WAIT_OBJECT_0}, {EVENT_RESET, TRUE}, {0, WAIT_TIMEOUT}}},
        {"manual initially set", true, true, {{0, WAIT_OBJECT_0}, {0, WAIT_OBJECT_0}}},
        {"pulse without waiters leaves manual reset", true, false, {{EVENT_PULSE, TRUE}, {0, WAIT_TIMEOUT}}},
        {"pulse resets a set manual event", true, true, {{EVENT_PULSE, TRUE}, {0, WAIT_TIMEOUT}}},
        {"pulse without waiters leaves auto reset", false, false, {{EVENT_PULSE, TRUE}, {0, WAIT_TIMEOUT}}},
        {"reset of a set auto event", false, true, {{EVENT_RESET, TRUE}, {0, WAIT_TIMEOUT}}},
    };
    // Each case needs a new event. With a name, one still open from the case before would be
    // opened as it is, with its old reset kind and state, hence the close at the end of the loop.
    for (const auto& c : cases) {
        const HANDLE event = CreateEventW(nullptr, c.manual_reset, c.initial_state, GetParam());
        ASSERT_NE(event, nullptr) << c.what;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto [function, expected] = c.steps[i];
            // The table holds wait codes and TRUE in one column, so what a result means depends on
            // its step: 0 is success for a wait but failure for a modification.
            const DWORD result = function == 0 ? WaitForSingleObject(event, 0) : EventModify(event, function);
            EXPECT_EQ(result, expected) << c.what << ", step " << i;
        }
        CloseHandle(event);
    }
}

TEST_P(EventTest, WrappersAreEventModify) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, GetParam());
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetLastError(kPoison);
    // 4 is the first value past EVENT_SET.
    EXPECT_FALSE(EventModify(event, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(event);
}

// Returns the wait result as the thread's exit code, where the test can read it.
DWORD WaitForever(LPVOID event) {
    return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
}

TEST_P(EventTest, SetReleasesAThreadThatWaitsWithoutLimit) {
    for (const BOOL manual : {FALSE, TRUE}) {
        const HANDLE event = CreateEventW(nullptr, manual, FALSE, GetParam());
        const HANDLE thread = CreateThread(nullptr, 0, WaitForever, event, 0, nullptr);
        // The thread must still be running after 20 ms, as the event starts reset.
        EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event));
        // Waits for the thread's end first, so that an auto-reset event has been used up before
        // its state is checked.
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        // Starts at a value other than WAIT_OBJECT_0, so an exit code that was never written fails
        // the check.
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << "an auto-reset event resets as it releases its waiter";
        CloseHandle(thread);
        CloseHandle(event);
    }
}

TEST_P(EventTest, PulseReleasesWaitersAndLeavesTheEventReset) {
    for (const BOOL manual : {FALSE, TRUE}) {
        const HANDLE event = CreateEventW(nullptr, manual, FALSE, GetParam());
        const HANDLE thread = CreateThread(nullptr, 0, WaitForever, event, 0, nullptr);
        // A pulse before the thread waits is lost, as on the phone: pulse until one reaches it.
        while (WaitForSingleObject(thread, 5) == WAIT_TIMEOUT)
            PulseEvent(event);
        // The loop ends only once the thread has ended, so a pulse did reach it; neither reset
        // kind may stay set afterwards.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(thread);
        CloseHandle(event);
    }
}

INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, EventTest, ::testing::Values(nullptr, u"VOICECOMMANDRELEASE"));

TEST_F(DeviceTest, EventTimeOutWaitsAtLeastItsTime) {
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Quiet");
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x60 gives
    // 112.
    EXPECT_GE(GetTickCount() - start, 100u);
    CloseHandle(event);
}

TEST_F(DeviceTest, ModifyingAHandleOfAnotherKindFails) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // A valid handle of the wrong kind and no handle at all must give the same error.
    for (HANDLE h : {mutex, static_cast<HANDLE>(nullptr)}) {
        SetLastError(kPoison);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(mutex);
}

}  // namespace
}  // namespace vsd::testing
