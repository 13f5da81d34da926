// Kernel objects of the device: mutexes, events, critical sections, threads and atomic counters.
//
// Named mutexes and events are shared by every process of one device and invisible to other devices. Names
// are case-sensitive. A named object lives while any process holds a handle to it; processes that died (or
// exited without closing) give up their handles. Wait on any of them with WaitForSingleObject
// (platform/core/handles.h).
#pragma once

#include "platform/core/handles.h"
#include "platform/core/time.h"
#include "platform/core/types.h"

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
using LPLONG = LONG*;

// ---- Mutexes
// Recursive for the owning thread. When the owning thread ends (or its process dies) while it holds the
// mutex, the next thread that waits gets WAIT_ABANDONED and owns it.
//
// With a name that already exists the existing mutex is opened, `initial_owner` is ignored and the last error
// is ERROR_ALREADY_EXISTS; otherwise the last error is ERROR_SUCCESS. A name used by an event fails with
// ERROR_INVALID_HANDLE.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no mutex of that name exists.
HANDLE OpenMutexW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex. Each successful wait needs one
// release.
BOOL ReleaseMutex(HANDLE mutex);

// ---- Events
inline constexpr DWORD EVENT_PULSE = 1;
inline constexpr DWORD EVENT_RESET = 2;
inline constexpr DWORD EVENT_SET = 3;

// A manual-reset event stays signalled until reset and releases every waiter; an auto-reset event releases
// one waiter and resets itself. Existing names behave as for CreateMutexW.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no event of that name exists.
HANDLE OpenEventW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
// EVENT_SET, EVENT_RESET or EVENT_PULSE (release the threads waiting now, then leave the event reset).
BOOL EventModify(HANDLE event, DWORD function);
inline BOOL SetEvent(HANDLE event) {
    return EventModify(event, EVENT_SET);
}
inline BOOL ResetEvent(HANDLE event) {
    return EventModify(event, EVENT_RESET);
}
inline BOOL PulseEvent(HANDLE event) {
    return EventModify(event, EVENT_PULSE);
}

// ---- Semaphores
// A count between 0 and maximum_count: each successful wait takes one, ReleaseSemaphore gives some back
// (FALSE with ERROR_TOO_MANY_POSTS past the maximum). Existing names behave as for CreateMutexW.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                        LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no semaphore of that name exists.
HANDLE OpenSemaphoreW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// ---- Critical sections
// ------------------------------------------------------------------------------------------ A recursive lock
// of one process. The storage is opaque; the structure may be copied only before initialisation.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[48];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// ---- Threads
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Starts `start(parameter)` on a new thread. The handle is signalled when the routine returns; its return
// value is the exit code. Stack size and flags are accepted and ignored.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creation_flags, LPDWORD thread_id);
// CE priorities 0 (highest) to 7 (idle); 3 is normal. Lower priorities than normal are kept by the host's
// scheduler (a higher nice value); higher ones run as normal.
inline constexpr int THREAD_PRIORITY_NORMAL = 3;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = 4;
BOOL SetThreadPriority(HANDLE thread, int priority);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// Sleep(0) yields the processor; Sleep(INFINITE) never returns.
void Sleep(DWORD milliseconds);

// ---- Atomic counters
// -------------------------------------------------------------------------------------------- Full barriers.
// Increment and Decrement return the new value; Exchange and CompareExchange the previous one.
inline LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
