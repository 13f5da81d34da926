/*
 * Exercises threads, critical sections and interlocked arithmetic through the public sync API,
 * inside one process and without a device fixture. The thread test holds a routine at an event, so
 * that it can look at the handle before and after the routine returns. The remaining tests check
 * argument errors, the process id, mutual exclusion between host threads, and exact results at the
 * edges of LONG. The two stress tests compare a final total with the number of increments made.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "platform/sync/sync.h"

namespace {

struct Gate {
    HANDLE go;
    DWORD seen_id;
};

DWORD RunUntilGate(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    // Written before the wait and read by the test only after the thread has been waited for, so
    // the field needs no lock.
    gate->seen_id = GetCurrentThreadId();
    WaitForSingleObject(gate->go, INFINITE);
    return 42;
}

TEST(Thread, ExitCodeIsStillActiveUntilTheRoutineReturns) {
    // The gate lives on the test's stack, so the thread must have ended before the test returns.
    Gate gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, RunUntilGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A zero timeout only polls. The routine cannot have returned yet, because nobody has set the
    // event.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_NE(id, GetCurrentThreadId());
    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "a finished thread stays signalled";
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.seen_id, id) << "the id CreateThread reports is the thread's own";
    CloseHandle(thread);
    CloseHandle(gate.go);
}

TEST(Thread, BadArgumentsFail) {
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD code = 0;
    SetLastError(0xDEADBEEF);
    // A live handle of the wrong kind: the call has to check the object's type, not just that the
    // handle exists.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST(Thread, ProcessIdIsTheHostPid) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    const auto other_can_enter = [&] {
        BOOL entered = FALSE;
        // The probe needs a thread of its own, because the owning thread may always enter again.
        // It leaves at once when it gets in, so a successful probe does not disturb the section.
        std::thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        }).join();
        return entered;
    };
    EXPECT_FALSE(other_can_enter());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(other_can_enter()) << "entered twice, left once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(other_can_enter());
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesUpdates) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                // A separate read and write on a plain variable: without the section, two threads
                // could read the same value and lose an update.
                total = total + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total, 80000);
    DeleteCriticalSection(&section);
}

TEST(Interlocked, ResultsAndWrapAround) {
    struct Case {
        const char* what;
        LONG start;
        LONG (*op)(LONG volatile*);
        LONG result;
        LONG after;
    };
    // Increment and decrement answer the new value, while the exchange family answers the old one.
    // Exchange add on 7 with 10 therefore answers 7 and leaves 17, and a compare exchange that
    // expects 8 but finds 7 answers 7 and writes nothing.
    const Case cases[] = {
        {"increment", 5, [](LONG volatile* v) { return InterlockedIncrement(v); }, 6, 6},
        {"increment wraps", INT_MAX, [](LONG volatile* v) { return InterlockedIncrement(v); }, INT_MIN,
         INT_MIN},
        {"decrement to zero", 1, [](LONG volatile* v) { return InterlockedDecrement(v); }, 0, 0},
        {"decrement wraps", INT_MIN, [](LONG volatile* v) { return InterlockedDecrement(v); }, INT_MAX,
         INT_MAX},
        {"exchange", 7, [](LONG volatile* v) { return InterlockedExchange(v, -3); }, 7, -3},
        {"exchange add", 7, [](LONG volatile* v) { return InterlockedExchangeAdd(v, 10); }, 7, 17},
        {"compare exchange, equal", 7, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 7); },
         7, 9},
        {"compare exchange, differs", 7, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 8); },
         7, 7},
    };
    for (const auto& c : cases) {
        LONG volatile value = c.start;
        EXPECT_EQ(c.op(&value), c.result) << c.what;
        EXPECT_EQ(value, c.after) << c.what;
    }
}

TEST(Interlocked, IncrementsFromManyThreadsAreNotLost) {
    LONG volatile count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i)
                InterlockedIncrement(&count);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(count, 200000);
}

}  // namespace
