/*
 * Implements critical sections as recursive pthread mutexes built in place inside the caller's
 * CRITICAL_SECTION. A section must therefore be initialised before it is entered, and must stay at
 * the same address until it is deleted.
 */
#include <pthread.h>

#include <new>

#include "platform/sync/sync.h"

namespace {

pthread_mutex_t* Native(LPCRITICAL_SECTION section) {
    static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
    static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (section->opaque) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(Native(section));
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(Native(section));
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    // The owning thread succeeds here too, because the mutex is recursive; each success needs its
    // own LeaveCriticalSection.
    return pthread_mutex_trylock(Native(section)) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(Native(section));
}
