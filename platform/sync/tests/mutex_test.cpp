/*
 * Tests mutex ownership, abandonment and the names that mutexes share with events, all inside one
 * process. Ownership belongs to a thread, so the tests need a second one that can act at chosen
 * moments: Worker runs a function there and returns its result before the test goes on, which
 * keeps every sequence in a fixed order. Tables list the steps or the names with their expected
 * results. The parameterised tests run on an unnamed and on a named mutex, and handles are closed
 * at the end because an open one keeps its name in use.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/sync/tests/sync_fixture.h"

namespace vsd::testing {
namespace {

// Runs functions one at a time on a thread of its own, so that a table can say which thread acts.
class Worker {
  public:
    Worker() : thread_([this] { Loop(); }) {}
    // `stop_` is set by a task, so it changes on the worker's thread under the lock, and Loop sees
    // it as soon as that task is done. The task returns 0 because Run needs a result to store.
    ~Worker() {
        Run([this] {
            stop_ = true;
            return 0;
        });
        thread_.join();
    }
    // Blocks until the worker has finished `f`, which is why `f` and `result` can be captured by
    // reference. `F` must return a type that can be default-constructed and assigned, so not void.
    template <class F>
    std::invoke_result_t<F> Run(F f) {
        std::invoke_result_t<F> result{};
        std::unique_lock guard(lock_);
        task_ = [&] { result = f(); };
        changed_.notify_all();
        // Waiting gives up the lock, which Loop needs to pick up the task. An empty `task_` means
        // done.
        changed_.wait(guard, [this] { return !task_; });
        return result;
    }

  private:
    // Runs each task with the lock held, so a task must not call Run on its own Worker: it would
    // block on a lock its thread already has.
    void Loop() {
        std::unique_lock guard(lock_);
        while (!stop_) {
            changed_.wait(guard, [this] { return static_cast<bool>(task_); });
            task_();
            // Cleared before the notification, as Run waits for exactly this. The one condition
            // variable serves both directions, and each side tests its own condition on waking.
            task_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool stop_ = false;
    // Declared last, so the lock, the condition variable and `stop_` exist before the new thread
    // starts to use them in Loop.
    std::thread thread_;
};

// One call by one of the two threads. A release ignores `timeout`, and `expected_error` counts
// only where a release should fail.
struct Step {
    enum Actor { kMain, kOther } actor;
    enum Op { kWait, kRelease } op;
    DWORD timeout;
    DWORD expected;        // wait result, or TRUE / FALSE of ReleaseMutex
    DWORD expected_error;  // checked after a failed release
};

class MutexTest : public DeviceTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(MutexTest, OwnershipIsPerThreadAndRecursive) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, GetParam());
    ASSERT_NE(mutex, nullptr);
    // The main thread takes the mutex twice, so its count is 2. One release leaves 1 and the other
    // thread still times out; the second frees it and a third is refused. Only then can the other
    // thread's wait without limit succeed. The steps depend on each other, so their order matters.
    const Step steps[] = {
        {Step::kMain, Step::kWait, 0, WAIT_OBJECT_0, 0},
        {Step::kMain, Step::kWait, 0, WAIT_OBJECT_0, 0},  // recursion
        {Step::kOther, Step::kWait, 0, WAIT_TIMEOUT, 0},
        {Step::kOther, Step::kWait, 30, WAIT_TIMEOUT, 0},
        {Step::kOther, Step::kRelease, 0, FALSE, ERROR_NOT_OWNER},
        {Step::kMain, Step::kRelease, 0, TRUE, 0},
        {Step::kOther, Step::kWait, 0, WAIT_TIMEOUT, 0},  // still held once
        {Step::kMain, Step::kRelease, 0, TRUE, 0},
        {Step::kMain, Step::kRelease, 0, FALSE, ERROR_NOT_OWNER},
        {Step::kOther, Step::kWait, INFINITE, WAIT_OBJECT_0, 0},
        {Step::kMain, Step::kWait, 0, WAIT_TIMEOUT, 0},
        {Step::kOther, Step::kRelease, 0, TRUE, 0},
        {Step::kMain, Step::kWait, 1000, WAIT_OBJECT_0, 0},
        {Step::kMain, Step::kRelease, 0, TRUE, 0},
    };
    Worker other;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // The last error belongs to the calling thread, so it is set and read inside the function
        // that the acting thread runs. Reading it after Run returns would give the main thread's
        // value.
        const auto act = [&] {
            SetLastError(kPoison);
            const DWORD result =
                s.op == Step::kWait ? WaitForSingleObject(mutex, s.timeout) : ReleaseMutex(mutex);
            return std::pair<DWORD, DWORD>(result, GetLastError());
        };
        const auto [result, error] = s.actor == Step::kMain ? act() : other.Run(act);
        EXPECT_EQ(result, s.expected) << "step " << i;
        if (s.op == Step::kRelease && s.expected == FALSE) {
            EXPECT_EQ(error, s.expected_error) << "step " << i;
        }
    }
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST_P(MutexTest, InitialOwnerOwnsTheNewMutex) {
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, GetParam());
    Worker other;
    // Asked from another thread, because a wait by the owner would succeed by recursion and prove
    // nothing.
    EXPECT_EQ(other.Run([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(other.Run([&] { return WaitForSingleObject(mutex, 0); }), WAIT_OBJECT_0);
    // Released on the worker, the thread that took it; the main thread would be refused.
    EXPECT_TRUE(other.Run([&] { return ReleaseMutex(mutex); }));
    CloseHandle(mutex);
}

// Returns while it still owns the mutex, which is what abandons it. The exit code tells whether
// the wait had succeeded.
DWORD TakeAndEnd(LPVOID mutex) {
    return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
}

TEST_P(MutexTest, EndOfTheOwningThreadAbandonsTheMutex) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, GetParam());
    const HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, mutex, 0, nullptr);
    // Waits for the end of the thread, not just for it to take the mutex, since a living owner
    // would make the later wait of 0 time out.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, WAIT_OBJECT_0);
    // The one wait that reports the abandonment also takes ownership, so it needs a release like
    // any other.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex)) << "the abandoned mutex now belongs to the waiter";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(thread);
    CloseHandle(mutex);
}

INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, MutexTest, ::testing::Values(nullptr, u"Quendar SAPI"));

TEST_F(DeviceTest, FiniteTimeOutWaitsAtLeastItsTime) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Busy");
    Worker other;
    // Another thread has to hold the mutex: the main thread could take its own again at once and
    // would never time out.
    other.Run([&] { return WaitForSingleObject(mutex, 0); });
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(mutex, 120), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 120u);
    other.Run([&] { return ReleaseMutex(mutex); });
    CloseHandle(mutex);
}

// What exists before the call, the call, and its outcome. An empty `existing_mutex` or
// `existing_event` means that none is made first.
struct NameCase {
    const char* what;
    std::u16string existing_mutex;
    std::u16string existing_event;
    enum Call { kCreateMutex, kOpenMutex, kCreateEvent, kOpenEvent } call;
    const char16_t* name;
    bool succeeds;
    DWORD error;
};

TEST_F(DeviceTest, CreateAndOpenReportWhatTheNameHolds) {
    // Must outlive the table, which keeps only a pointer to its characters.
    const std::u16string too_long(MAX_PATH + 1, u'x');
    const NameCase cases[] = {
        {"new mutex", u"", u"", NameCase::kCreateMutex, u"Quendar SAPI", true, ERROR_SUCCESS},
        {"existing mutex", u"Quendar SAPI", u"", NameCase::kCreateMutex, u"Quendar SAPI", true,
         ERROR_ALREADY_EXISTS},
        {"names are case-sensitive", u"Quendar SAPI", u"", NameCase::kCreateMutex, u"quendar sapi", true,
         ERROR_SUCCESS},
        {"open missing mutex", u"", u"", NameCase::kOpenMutex, u"Missing", false, ERROR_FILE_NOT_FOUND},
        {"open existing mutex", u"M", u"", NameCase::kOpenMutex, u"M", true, ERROR_SUCCESS},
        {"open without a name", u"", u"", NameCase::kOpenMutex, nullptr, false, ERROR_INVALID_PARAMETER},
        {"mutex over an event", u"", u"KRMSetting", NameCase::kCreateMutex, u"KRMSetting", false,
         ERROR_INVALID_HANDLE},
        {"event over a mutex", u"KRMSetting", u"", NameCase::kCreateEvent, u"KRMSetting", false,
         ERROR_INVALID_HANDLE},
        {"open event of a mutex", u"KRMSetting", u"", NameCase::kOpenEvent, u"KRMSetting", false,
         ERROR_INVALID_HANDLE},
        {"new event", u"", u"", NameCase::kCreateEvent, u"VOICECOMMANDSTART", true, ERROR_SUCCESS},
        {"existing event", u"", u"VOICECOMMANDSTART", NameCase::kCreateEvent, u"VOICECOMMANDSTART", true,
         ERROR_ALREADY_EXISTS},
        {"open missing event", u"", u"", NameCase::kOpenEvent, u"KRMS_MAKE_CALL", false,
         ERROR_FILE_NOT_FOUND},
        {"open existing event", u"", u"KRMS_MAKE_CALL", NameCase::kOpenEvent, u"KRMS_MAKE_CALL", true,
         ERROR_SUCCESS},
        {"name too long", u"", u"", NameCase::kCreateMutex, too_long.c_str(), false,
         ERROR_FILENAME_EXCED_RANGE},
    };
    // Builds the existing objects, makes the one call under test, checks it and closes everything.
    for (const auto& c : cases) {
        const HANDLE mutex =
            c.existing_mutex.empty() ? nullptr : CreateMutexW(nullptr, FALSE, c.existing_mutex.c_str());
        const HANDLE event =
            c.existing_event.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, c.existing_event.c_str());
        // Comes after the setup, whose creates set the last error too.
        SetLastError(kPoison);
        HANDLE h = nullptr;
        switch (c.call) {
            case NameCase::kCreateMutex:
                h = CreateMutexW(nullptr, FALSE, c.name);
                break;
            case NameCase::kOpenMutex:
                h = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, c.name);
                break;
            case NameCase::kCreateEvent:
                h = CreateEventW(nullptr, FALSE, FALSE, c.name);
                break;
            case NameCase::kOpenEvent:
                h = OpenEventW(EVENT_ALL_ACCESS, FALSE, c.name);
                break;
        }
        // Saved at once, before the checks and CloseHandle can change it.
        const DWORD error = GetLastError();
        EXPECT_EQ(h != nullptr, c.succeeds) << c.what;
        // After an open that succeeds the last error is not compared, so the ERROR_SUCCESS in
        // those rows is not tested.
        if (!c.succeeds || c.call == NameCase::kCreateMutex || c.call == NameCase::kCreateEvent) {
            EXPECT_EQ(error, c.error) << c.what;
        }
        // Frees the names for the next case. KRMSetting, for one, is an event in one row and a
        // mutex in the next, and a handle left open would make that setup fail.
        for (HANDLE x : {h, mutex, event}) {
            if (x)
                CloseHandle(x);
        }
    }
}

TEST_F(DeviceTest, ClosingTheLastHandleRemovesTheName) {
    const HANDLE first = CreateMutexW(nullptr, FALSE, u"QuendarKRMSetting_Mutex");
    const HANDLE second = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"QuendarKRMSetting_Mutex");
    ASSERT_NE(second, nullptr);
    // Closes the handle that created the mutex, to show that the creator's has no special role:
    // the opened one keeps the object alive.
    CloseHandle(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "one handle keeps the object";
    EXPECT_TRUE(ReleaseMutex(second));
    CloseHandle(second);
    SetLastError(kPoison);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"QuendarKRMSetting_Mutex"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Success instead of ERROR_ALREADY_EXISTS confirms that a new mutex was made under the old
    // name.
    const HANDLE again = CreateMutexW(nullptr, FALSE, u"QuendarKRMSetting_Mutex");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

TEST_F(DeviceTest, HandlesThatAreNotMutexesCannotBeReleased) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A live object of another kind, null and the invalid value all end in the same error.
    for (HANDLE h : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        SetLastError(kPoison);
        EXPECT_FALSE(ReleaseMutex(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(event);
}

}  // namespace
}  // namespace vsd::testing
