// Waits for any of several objects, semaphores, and duplicated handles.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/sync/tests/sync_fixture.h"

namespace vsd::testing {
namespace {

// Collects the handles a test opens and closes them in TearDown. That runs before the fixture's
// members are destroyed, so the handles are closed while the test's device still exists, even when
// an ASSERT ended the test early.
class WaitTest : public DeviceTest {
  protected:
    void TearDown() override {
        for (const HANDLE handle : handles_)
            CloseHandle(handle);
    }
    HANDLE Event(bool manual, bool set, LPCWSTR name = nullptr) {
        return Keep(CreateEventW(nullptr, manual, set, name));
    }
    // Hands the cleanup of a handle to TearDown. A test must not close a kept handle itself, or it
    // would be closed twice. Handles a test closes on its own, such as the duplicates below, are
    // not passed through here.
    HANDLE Keep(HANDLE handle) {
        EXPECT_NE(handle, nullptr);
        handles_.push_back(handle);
        return handle;
    }
    std::vector<HANDLE> handles_;
};

TEST_F(WaitTest, WaitForMultipleObjectsRefusesWhatTheDeviceCannotWaitFor) {
    // Signalled and manual-reset, so an accepted wait would succeed at once and leave the event
    // set. A failure below can then come only from the arguments.
    const HANDLE event = Event(true, true);
    const HANDLE two[] = {event, event};
    const HANDLE with_bad[] = {event, reinterpret_cast<HANDLE>(std::uintptr_t{0x7777})};
    // One entry more than the limit. The same array serves the accepted call at the end, which
    // passes a count exactly at the limit.
    std::vector<HANDLE> too_many(MAXIMUM_WAIT_OBJECTS + 1, event);
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL wait_all;
        DWORD error;
    };
    const Case cases[] = {
        {"no handles", 0, two, FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 2, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"more than MAXIMUM_WAIT_OBJECTS", MAXIMUM_WAIT_OBJECTS + 1, too_many.data(), FALSE,
         ERROR_INVALID_PARAMETER},
        {"waiting for all", 2, two, TRUE, ERROR_INVALID_PARAMETER},
        {"a handle that is not one", 2, with_bad, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The poison value shows whether a call wrote the last error: a refusal must replace it,
        // and a successful wait must leave it alone.
        SetLastError(kPoison);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.wait_all, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(kPoison);
    // The boundary itself is allowed, and so is the same handle repeated throughout the array; the
    // answer is index 0.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, too_many.data(), FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GetLastError(), kPoison);
}

TEST_F(WaitTest, WaitForMultipleObjectsAnswersTheFirstSignalledObject) {
    struct Case {
        const char* what;
        std::vector<bool> set;  // auto-reset events, signalled or not
        DWORD timeout;
        DWORD expected;
        std::vector<bool> after;
    };
    // A successful wait resets the one auto-reset event it reports. With {false, true, true} the
    // answer is index 1, event 1 is reset and event 2 stays set, so a later wait can still take
    // it. A timeout changes nothing.
    const Case cases[] = {
        {"none signalled, no wait", {false, false}, 0, WAIT_TIMEOUT, {false, false}},
        {"none signalled, short wait", {false, false}, 20, WAIT_TIMEOUT, {false, false}},
        {"the second", {false, true}, INFINITE, WAIT_OBJECT_0 + 1, {false, false}},
        {"the lowest index wins; only it is taken",
         {false, true, true},
         0,
         WAIT_OBJECT_0 + 1,
         {false, false, true}},
        {"the first", {true, true}, 0, WAIT_OBJECT_0, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HANDLE> events;
        for (const bool set : c.set)
            events.push_back(Event(false, set));
        SetLastError(kPoison);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, c.timeout),
                  c.expected);
        EXPECT_EQ(GetLastError(), kPoison);
        // The probe is itself a wait that resets an auto-reset event, so each event is looked at
        // once and only after the call under test.
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0, c.after[i]) << i;
    }
}

TEST_F(WaitTest, WaitForMultipleObjectsWakesForWhateverHappensFirst) {
    // An event set by another thread, a thread that ends, a mutex released, a mutex abandoned.
    const HANDLE idle = Event(true, false);
    // The idle event stands at index 0 in every array below and is never set, so an answer with
    // index 1 shows which object ended the wait.
    const HANDLE event = Event(false, false);
    // The delay makes it likely that the main thread is already blocked when the event is set. If
    // the event comes first, the wait still succeeds, because the event stays set until a wait
    // takes it.
    std::thread setter([&] {
        Sleep(20);
        SetEvent(event);
    });
    const HANDLE first[] = {idle, event};
    // A bounded timeout turns a missed wake-up into a failed expectation instead of a test that
    // hangs.
    EXPECT_EQ(WaitForMultipleObjects(2, first, FALSE, 10000), WAIT_OBJECT_0 + 1);
    setter.join();

    // The thread handle is the object waited for; it becomes signalled when the routine has slept
    // and returned 0.
    const HANDLE thread = Keep(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return Sleep(20), 0; }, nullptr, 0, nullptr));
    const HANDLE second[] = {idle, thread};
    EXPECT_EQ(WaitForMultipleObjects(2, second, FALSE, 10000), WAIT_OBJECT_0 + 1);

    const HANDLE mutex = Keep(CreateMutexW(nullptr, FALSE, nullptr));
    std::thread owner([&] {
        WaitForSingleObject(mutex, INFINITE);  // ends while it owns the mutex
    });
    // Joining first ensures that the owner has ended before the wait starts, so the mutex is
    // already abandoned by then.
    owner.join();
    const HANDLE third[] = {idle, mutex};
    // The index is added to WAIT_ABANDONED just as it is to WAIT_OBJECT_0. An abandoned mutex
    // still passes to the waiter, which is why the release that follows must succeed.
    EXPECT_EQ(WaitForMultipleObjects(2, third, FALSE, 10000), WAIT_ABANDONED + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(WaitTest, SemaphoresCountBetweenZeroAndTheirMaximum) {
    struct Create {
        const char* what;
        LONG initial, maximum;
        bool made;
    };
    // A semaphore needs a maximum of at least one and a starting count from zero up to that
    // maximum, both ends included.
    const Create creations[] = {
        {"empty", 0, 1, true},
        {"full", 3, 3, true},
        {"negative count", -1, 1, false},
        {"count above the maximum", 2, 1, false},
        {"no maximum", 0, 0, false},
    };
    for (const auto& c : creations) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        const HANDLE semaphore = CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr);
        EXPECT_EQ(semaphore != nullptr, c.made);
        // Unlike the waits and releases below, a successful creation overwrites the last error,
        // with ERROR_SUCCESS.
        EXPECT_EQ(GetLastError(), c.made ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
        if (semaphore)
            CloseHandle(semaphore);
    }
    // The steps share this semaphore, so their order matters. Its count goes 1, 2, 2, 3, 3, 2, 1,
    // 0, 0, 1: the refused steps leave it where it was. Releasing two at a count of two would
    // reach four, past the maximum of three, and then not even one is added.
    const HANDLE semaphore = Keep(CreateSemaphoreW(nullptr, 1, 3, nullptr));
    constexpr LONG kUnset = -12345;  // a previous count no release writes
    struct Step {
        const char* what;
        LONG release;  // 0: wait without waiting instead
        BOOL result;   // of the release, or whether the wait got one
        LONG previous;
        DWORD error;
    };
    const Step steps[] = {
        {"release one", 1, TRUE, 1, kPoison},
        {"past the maximum", 2, FALSE, kUnset, ERROR_TOO_MANY_POSTS},
        {"up to the maximum", 1, TRUE, 2, kPoison},
        {"release nothing", -1, FALSE, kUnset, ERROR_INVALID_PARAMETER},
        {"take one", 0, TRUE, kUnset, kPoison},
        {"take two", 0, TRUE, kUnset, kPoison},
        {"take three", 0, TRUE, kUnset, kPoison},
        {"none left", 0, FALSE, kUnset, kPoison},
        {"back to one", 1, TRUE, 0, kPoison},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        SetLastError(kPoison);
        // Reset for each step, so that a refused release can be seen to leave the caller's
        // variable untouched.
        LONG previous = kUnset;
        if (s.release != 0) {
            EXPECT_EQ(ReleaseSemaphore(semaphore, s.release, &previous), s.result);
            EXPECT_EQ(previous, s.previous);
        } else {
            EXPECT_EQ(WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0, s.result != FALSE);
        }
        EXPECT_EQ(GetLastError(), s.error);
    }
    // A waiter wakes when another thread releases.
    WaitForSingleObject(semaphore, 0);
    // The steps left a count of one and the wait just above took it, so the main thread can only
    // go on once this release has happened.
    std::thread releaser([&] {
        Sleep(20);
        ReleaseSemaphore(semaphore, 1, nullptr);
    });
    EXPECT_EQ(WaitForSingleObject(semaphore, 10000), WAIT_OBJECT_0);
    releaser.join();
    SetLastError(kPoison);
    // The handle is valid but names another kind of object, and that is reported as an invalid
    // handle rather than an invalid parameter.
    EXPECT_FALSE(ReleaseSemaphore(Event(false, false), 1, nullptr)) << "an event is not a semaphore";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WaitTest, NamedSemaphoresAreOneCountForEveryHandle) {
    const HANDLE first = Keep(CreateSemaphoreW(nullptr, 0, 2, u"Quendar Test Semaphore"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // The name exists already, so this opens the same semaphore and its starting count of two is
    // ignored. The call still returns a usable handle, and only the last error tells the two
    // outcomes apart.
    const HANDLE second = Keep(CreateSemaphoreW(nullptr, 2, 2, u"Quendar Test Semaphore"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const HANDLE opened = Keep(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"Quendar Test Semaphore"));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "the existing count stays";
    // Two units are added through one handle and taken through the two others, one each. The last
    // wait finds zero, which shows that the three handles share a single count.
    EXPECT_TRUE(ReleaseSemaphore(opened, 2, nullptr));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
    // Kept open for the table below, where the name must exist but belong to an event.
    Event(false, false, u"Quendar Test Event");
    struct Case {
        const char* what;
        LPCWSTR name;
        DWORD error;
    };
    // The three errors tell apart a name nobody uses, a name used by another kind of object, and a
    // missing argument.
    const Case refused[] = {
        {"a missing name", u"Quendar Nobody", ERROR_FILE_NOT_FOUND},
        {"an event's name", u"Quendar Test Event", ERROR_INVALID_HANDLE},
        {"no name", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(WaitTest, DuplicatedHandlesNameTheSameObject) {
    // Manual-reset, so that the waits through the different handles below do not use up the
    // signal.
    const HANDLE event = Event(true, false);
    HANDLE copy = reinterpret_cast<HANDLE>(std::uintptr_t{kPoison});
    SetLastError(kPoison);
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), kPoison);
    EXPECT_NE(copy, event);
    // Set through the copy and seen through the original: the two handle values lead to one
    // object.
    SetEvent(copy);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Closing the source along with the duplicate leaves one handle.
    HANDLE moved = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE,
                                DUPLICATE_CLOSE_SOURCE));
    // The duplication already closed the source, so its value is no longer a handle and a second
    // close fails.
    EXPECT_FALSE(CloseHandle(copy));
    EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(moved));
    // Both duplicates are closed by now, and the original handle alone keeps the event and its
    // signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the object lives while a handle does";
    struct Case {
        const char* what;
        HANDLE source_process, source, target_process;
        LPHANDLE target;
        DWORD error;
    };
    HANDLE target = nullptr;
    // A made-up value that is not what GetCurrentProcess answers. It serves as a foreign process
    // on either side and also as a source that is no handle.
    const HANDLE other_process = reinterpret_cast<HANDLE>(std::uintptr_t{0x4242});
    // Every row changes one argument of a call that would otherwise be valid, so the expected
    // error belongs to that argument.
    const Case refused[] = {
        {"not a handle", GetCurrentProcess(), other_process, GetCurrentProcess(), &target,
         ERROR_INVALID_HANDLE},
        {"from another process", other_process, event, GetCurrentProcess(), &target, ERROR_INVALID_HANDLE},
        {"into another process", GetCurrentProcess(), event, other_process, &target, ERROR_INVALID_HANDLE},
        {"nowhere to put it", GetCurrentProcess(), event, GetCurrentProcess(), nullptr,
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_FALSE(DuplicateHandle(c.source_process, c.source, c.target_process, c.target, 0, FALSE, 0));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(CloseHandle(GetCurrentProcess())) << "the pseudo-handle is never closed";
}

}  // namespace
}  // namespace vsd::testing
