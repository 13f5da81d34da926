/*
 * Runs Windows-style threads on POSIX threads and gives them a waitable handle. CreateThread
 * shares a ThreadObject between the handle and the new thread, which reports its id first and its
 * exit code last. Waits and exit code queries read that state under the object's lock, so closing
 * the handle early does not disturb a running thread. Thread ids are the kernel's own, which lets
 * SetThreadPriority pass them to the host.
 */
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sched.h>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/core/time.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

// The handle is signalled once the host thread has really ended (joined), so that whatever the thread's end
// releases, such as mutexes it still owned becoming abandoned, has happened when a waiter wakes.
class ThreadObject final : public KernelObject {
  public:
    ~ThreadObject() override {
        // A thread nobody waited for is detached, so the host frees it when it ends. Joining would
        // not do here: the last reference may be the thread's own, dropped as RunThread returns.
        if (has_native_ && !joined_)
            pthread_detach(native_);
    }

    DWORD Wait(DWORD timeout_ms) override {
        std::unique_lock guard(lock_);
        const auto finished = [this] { return finished_; };
        if (timeout_ms == INFINITE) {
            changed_.wait(guard, finished);
        } else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), finished)) {
            return WAIT_TIMEOUT;
        }
        // The routine has returned: the join only waits for the thread's last steps.
        if (!joined_) {
            // Joining under lock_ lets only one waiter do it, since a second join is undefined;
            // later ones see joined_. RunThread does not take lock_ again after Finished returns,
            // so the join cannot deadlock on it.
            pthread_join(native_, nullptr);
            joined_ = true;
        }
        return WAIT_OBJECT_0;
    }

    // A routine that itself returns the value of STILL_ACTIVE cannot be told apart from one that
    // is still running.
    DWORD ExitCode() {
        std::lock_guard guard(lock_);
        return finished_ ? exit_code_ : STILL_ACTIVE;
    }

    DWORD WaitForId() {
        std::unique_lock guard(lock_);
        // Zero means not started yet; the kernel gives no thread the id 0.
        changed_.wait(guard, [this] { return id_ != 0; });
        return id_;
    }

    void Started(DWORD id) {
        std::lock_guard guard(lock_);
        id_ = id;
        changed_.notify_all();
    }

    void Finished(DWORD exit_code) {
        std::lock_guard guard(lock_);
        // The code and the flag change under one lock, so whoever sees finished_ also sees the
        // final exit code.
        exit_code_ = exit_code;
        finished_ = true;
        changed_.notify_all();
        AnnounceSignal();
    }

    pthread_t native_{};
    bool has_native_ = false;

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    DWORD id_ = 0;
    DWORD exit_code_ = 0;
    bool finished_ = false;
    bool joined_ = false;
};

// Belongs to CreateThread until pthread_create succeeds and to RunThread afterwards. Its shared
// pointer keeps the object alive until the routine has reported its end.
struct StartBlock {
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

void* RunThread(void* argument) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
    block->thread->Started(GetCurrentThreadId());
    block->thread->Finished(block->start(block->parameter));
    return nullptr;
}

}  // namespace
}  // namespace vsd

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD thread_id) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<vsd::ThreadObject>();
    auto* block = new vsd::StartBlock{thread, start, parameter};
    const int error = pthread_create(&thread->native_, nullptr, vsd::RunThread, block);
    if (error != 0) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->has_native_ = true;
    // Only the new thread can ask for its id, so creation blocks until Started has run. The block
    // may already be freed by now and must not be touched.
    const DWORD id = thread->WaitForId();
    if (thread_id)
        *thread_id = id;
    return vsd::InsertHandle(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
    const auto object = vsd::LookupHandleAs<vsd::ThreadObject>(thread);
    if (!object || !exit_code) {
        // A bad handle is reported first, even when the output pointer is null as well.
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exit_code = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            pause();
    }
    const long long us = vsd::DeviceToHostMicroseconds(milliseconds);
    // Splits the time into seconds and nanoseconds: 1,500,000 microseconds become 1 s and
    // 500,000,000 ns.
    timespec left{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000L};
    // When a signal interrupts the sleep, nanosleep stores the remaining time in left, so the loop
    // continues from there instead of starting over.
    while (nanosleep(&left, &left) != 0) {
    }
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (priority < 0 || priority > 7) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto object = vsd::LookupHandleAs<vsd::ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Priorities above normal need privileges the device does not have; they run as normal.
    const int nice = priority > THREAD_PRIORITY_NORMAL ? (priority - THREAD_PRIORITY_NORMAL) * 4 : 0;
    // On Linux this call accepts a single thread's id. A higher nice value means less processor
    // time: one step below normal gives 4, two steps give 8. The result is not checked, so the
    // function answers TRUE even if the host refuses.
    setpriority(PRIO_PROCESS, static_cast<id_t>(object->WaitForId()), nice);
    return TRUE;
}
