// Named objects between real processes of one device (and of two devices), driven through sync_test_helper.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/sync/tests/sync_fixture.h"

namespace vsd::testing {
namespace {

const std::string kHelper = "sync_test_helper";
// The helper answers in text, so expected codes are kept as decimal strings and compared with
// whole answer lines.
const std::string kSuccess = std::to_string(ERROR_SUCCESS);
const std::string kExists = std::to_string(ERROR_ALREADY_EXISTS);
const std::string kObject0 = std::to_string(WAIT_OBJECT_0);
const std::string kTimeout = std::to_string(WAIT_TIMEOUT);
const std::string kAbandoned = std::to_string(WAIT_ABANDONED);

using CrossProcess = DeviceTest;

// `mine` stays open during both calls, so the first create must find the name; the lower-case
// spelling must make a separate mutex.
TEST_F(CrossProcess, SecondProcessSeesTheMutexExist) {
    const HANDLE mine = CreateMutexW(nullptr, FALSE, u"QuendarKRMSetting_Mutex");
    auto child = StartChild(kHelper);
    EXPECT_EQ(child->Call("create-mutex QuendarKRMSetting_Mutex 0"), kExists);
    EXPECT_EQ(child->Call("create-mutex quendarkrmsetting_mutex 0"), kSuccess) << "names are case-sensitive";
    CloseHandle(mine);
}

// Every program of a phone may hold the tag database's and the engine's names at once.
TEST_F(CrossProcess, ManyProcessesHoldOneNameAtOnce) {
    // Keeps every helper object until the test ends, so that no early holder gives up its handle
    // while later ones create theirs.
    std::vector<std::unique_ptr<ChildProcess>> holders;
    for (int i = 0; i < 40; ++i) {
        holders.push_back(StartChild(kHelper));
        // Sent without reading the answer, so the creates of the 40 processes can overlap and race
        // for the name.
        holders.back()->Send("create-mutex Quendar_SAPI 0");
    }
    int created = 0;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const std::string answer = holders[i]->ReadLine();
        EXPECT_TRUE(answer == kSuccess || answer == kExists) << "holder " << i << ": " << answer;
        created += answer == kSuccess;
    }
    // Exactly one process may be told that it created the mutex: two would mean two objects under
    // one name, none a name left over.
    EXPECT_EQ(created, 1);
}

// A single-instance program must start again however its first instance ended.
TEST_F(CrossProcess, NameIsFreeAgainAfterTheHolderEnds) {
    const char* const endings[] = {"close", "exit", "kill"};
    // All rounds use the same name, so a name left behind by one ending also fails the next round,
    // whose first create must report success.
    for (const std::string ending : endings) {
        {
            auto first = StartChild(kHelper);
            ASSERT_EQ(first->Call("create-mutex Single 1"), kSuccess) << ending;
            auto second = StartChild(kHelper);
            EXPECT_EQ(second->Call("create-mutex Single 0"), kExists) << ending;
            // The second process gives up its handle first, which leaves the first one's as the
            // last and makes its ending decide whether the name goes.
            EXPECT_EQ(second->Call("close Single"), "1");
            if (ending == "close") {
                EXPECT_EQ(first->Call("close Single"), "1");
            } else if (ending == "exit") {
                first->Send("exit 0");
                EXPECT_EQ(first->Reap(), 0);
            } else {
                first->Kill();
            }
        }
        // Overwrites the last error, so the ERROR_SUCCESS expected below has to come from
        // CreateMutexW.
        SetLastError(kPoison);
        const HANDLE again = CreateMutexW(nullptr, FALSE, u"Single");
        EXPECT_NE(again, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "after " << ending;
        CloseHandle(again);
    }
}

// However the owning process ends without releasing (killed, or exiting on its own), the next waiter gets it.
TEST_F(CrossProcess, OwnerThatEndsAbandonsTheMutexToTheNextWaiter) {
    for (const std::string ending : {"kill", "exit"}) {
        auto owner = StartChild(kHelper);
        ASSERT_EQ(owner->Call("create-mutex Quendar_VSDAPP_Mutex 0"), kSuccess);
        ASSERT_EQ(owner->Call("wait Quendar_VSDAPP_Mutex -1"), kObject0);
        // The second wait raises the owner's count to 2. The checks after the abandonment show
        // that this count does not pass to the next owner.
        ASSERT_EQ(owner->Call("wait Quendar_VSDAPP_Mutex 0"), kObject0);  // held twice
        auto waiter = StartChild(kHelper);
        ASSERT_EQ(waiter->Call("create-mutex Quendar_VSDAPP_Mutex 0"), kExists);
        // One wait that only polls and one that really blocks for a while; both must time out
        // while the owner lives.
        EXPECT_EQ(waiter->Call("wait Quendar_VSDAPP_Mutex 0"), kTimeout);
        EXPECT_EQ(waiter->Call("wait Quendar_VSDAPP_Mutex 50"), kTimeout);
        // A release is answered with its result and the last error, so a refused one starts with 0
        // and a good one reads "1 0".
        EXPECT_EQ(waiter->Call("release Quendar_VSDAPP_Mutex"), "0 " + std::to_string(ERROR_NOT_OWNER));
        // Sent rather than called, because no answer can come before the owner ends. The waiter
        // holds its own handle, so the mutex outlives the owner and the result is the same whether
        // the wait starts before or after that end.
        waiter->Send("wait Quendar_VSDAPP_Mutex -1");
        if (ending == "kill") {
            owner->Kill();
        } else {
            owner->Send("exit 3");
            EXPECT_EQ(owner->Reap(), 3);
        }
        EXPECT_EQ(waiter->ReadLine(), kAbandoned) << ending;
        EXPECT_EQ(waiter->Call("release Quendar_VSDAPP_Mutex"), "1 0");
        EXPECT_EQ(waiter->Call("release Quendar_VSDAPP_Mutex"), "0 " + std::to_string(ERROR_NOT_OWNER))
            << "the abandoned mutex is owned once, whatever the dead owner's count";
        // Abandonment is reported once; after a proper release the next wait is an ordinary
        // success.
        EXPECT_EQ(waiter->Call("wait Quendar_VSDAPP_Mutex 0"), kObject0);
        EXPECT_EQ(waiter->Call("release Quendar_VSDAPP_Mutex"), "1 0");
    }
}

TEST_F(CrossProcess, ReleaseHandsTheMutexToAWaitingProcess) {
    auto waiter = StartChild(kHelper);
    // Runs before the mutex exists: opening must fail and must not create the name, or the later
    // create would not own it.
    ASSERT_EQ(waiter->Call("open-mutex Quendar_SAPI"), std::to_string(ERROR_FILE_NOT_FOUND));
    const HANDLE held = CreateMutexW(nullptr, TRUE, u"Quendar_SAPI");
    ASSERT_EQ(waiter->Call("open-mutex Quendar_SAPI"), kSuccess);
    EXPECT_EQ(waiter->Call("wait Quendar_SAPI 30"), kTimeout);
    // Long enough for a slow machine, yet finite, so a lost wake-up shows as a wrong answer
    // instead of a test that hangs.
    waiter->Send("wait Quendar_SAPI 60000");
    EXPECT_TRUE(ReleaseMutex(held));
    EXPECT_EQ(waiter->ReadLine(), kObject0);
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_TIMEOUT) << "now the other process owns it";
    EXPECT_EQ(waiter->Call("release Quendar_SAPI"), "1 0");
    // Works only because the helper has released by now; its answer to the release was read first.
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0);
    ReleaseMutex(held);
    CloseHandle(held);
}

TEST_F(CrossProcess, ManualResetEventReleasesEveryProcess) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"KRMSetting");
    auto a = StartChild(kHelper);
    auto b = StartChild(kHelper);
    ASSERT_EQ(a->Call("open-event KRMSetting"), kSuccess);
    // Create on an existing name opens the same event, so both ways of getting a handle are tested
    // with one signal.
    ASSERT_EQ(b->Call("create-event KRMSetting 1 0"), kExists);
    EXPECT_EQ(a->Call("wait KRMSetting 0"), kTimeout);
    a->Send("wait KRMSetting -1");
    b->Send("wait KRMSetting -1");
    // The helpers may not be waiting yet. That does no harm, as a manual-reset event stays set for
    // a wait that starts later.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(a->ReadLine(), kObject0);
    EXPECT_EQ(b->ReadLine(), kObject0);
    EXPECT_EQ(b->Call("reset KRMSetting"), "1");
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "reset by the other process";
    CloseHandle(event);
}

TEST_F(CrossProcess, AutoResetEventReleasesExactlyOneProcess) {
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"VOICECOMMANDSTART");
    auto a = StartChild(kHelper);
    auto b = StartChild(kHelper);
    ASSERT_EQ(a->Call("open-event VOICECOMMANDSTART"), kSuccess);
    ASSERT_EQ(b->Call("open-event VOICECOMMANDSTART"), kSuccess);
    // The waits are finite because one of the two processes must lose and has to come back with a
    // time-out.
    a->Send("wait VOICECOMMANDSTART 1500");
    b->Send("wait VOICECOMMANDSTART 1500");
    EXPECT_TRUE(SetEvent(event));
    // Either process may win, so the test counts results instead of naming a winner: one success
    // and one time-out, in any order.
    const std::string first = a->ReadLine(), second = b->ReadLine();
    EXPECT_EQ((first == kObject0) + (second == kObject0), 1) << first << " / " << second;
    EXPECT_EQ((first == kTimeout) + (second == kTimeout), 1) << first << " / " << second;
    // The winner used up the signal, so nothing is left for a third wait.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(CrossProcess, EventDisappearsWithItsLastHandle) {
    auto creator = StartChild(kHelper);
    // Created as manual-reset and set, so the other process's wait of 0 succeeds and proves that
    // it opened this very event.
    ASSERT_EQ(creator->Call("create-event KRMS_MAKE_CALL 1 1"), kSuccess);
    auto other = StartChild(kHelper);
    EXPECT_EQ(other->Call("open-event KRMS_MAKE_CALL"), kSuccess);
    EXPECT_EQ(other->Call("wait KRMS_MAKE_CALL 0"), kObject0);
    // Closed before the kill, so that the killed process holds the last handle. Its death alone
    // must remove the name.
    EXPECT_EQ(other->Call("close KRMS_MAKE_CALL"), "1");
    creator->Kill();
    EXPECT_EQ(other->Call("open-event KRMS_MAKE_CALL"), std::to_string(ERROR_FILE_NOT_FOUND));
}

TEST_F(CrossProcess, DevicesDoNotShareNames) {
    TempDevice other_device;
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Quendar_SAPI");
    const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, u"KRMSetting");
    auto same = StartChild(kHelper);
    auto other = StartChildOn(kHelper, other_device.root());
    EXPECT_EQ(same->Call("create-mutex Quendar_SAPI 0"), kExists);
    // Creates the mutex and owns it on the other device. If the two devices shared it, this would
    // report that it exists and the wait of 0 below would time out.
    EXPECT_EQ(other->Call("create-mutex Quendar_SAPI 1"), kSuccess);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the other device's owner is not ours";
    EXPECT_EQ(same->Call("open-event KRMSetting"), kSuccess);
    EXPECT_EQ(other->Call("open-event KRMSetting"), std::to_string(ERROR_FILE_NOT_FOUND));
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(event);
}

}  // namespace
}  // namespace vsd::testing
