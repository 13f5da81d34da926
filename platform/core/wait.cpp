// Waits for any one of several objects, and the process's signal word that such waits sleep on.
//
// Objects of this process announce every change that may end a wait (an event set, a mutex or semaphore
// released, a thread ended, a message queued), so a waiter here wakes at once. Named objects can also be
// signalled by another process, which cannot reach this word: a waiter looks at its objects again at least
// every kRecheckMs.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <vector>

#include "platform/core/handles.h"

namespace vsd {
namespace {

constexpr DWORD kRecheckMs = 10;

std::atomic<std::uint32_t> g_signals{0};
std::atomic<std::uint32_t> g_sleepers{0};

using Clock = std::chrono::steady_clock;

}  // namespace

void AnnounceSignal() {
    g_signals.fetch_add(1);
    if (g_sleepers.load() > 0) {
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&g_signals), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
                nullptr, 0);
    }
}

DWORD WaitForAnyObject(const std::vector<std::shared_ptr<KernelObject>>& objects, DWORD timeout_ms,
                       const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::uint32_t seen = g_signals.load();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const DWORD result = objects[i]->Wait(0);
            if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
                return result + static_cast<DWORD>(i);
            if (result != WAIT_TIMEOUT)
                return WAIT_FAILED;  // the object set the last error
        }
        if (ready && ready())
            return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
        if (timeout_ms == 0)
            return WAIT_TIMEOUT;
        DWORD slice = kRecheckMs;
        if (timeout_ms != INFINITE) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return WAIT_TIMEOUT;
            slice = std::min<DWORD>(slice, static_cast<DWORD>(left));
        }
        const timespec relative{0, static_cast<long>(slice) * 1'000'000L};
        g_sleepers.fetch_add(1);
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&g_signals), FUTEX_WAIT_PRIVATE, seen, &relative,
                nullptr, 0);
        g_sleepers.fetch_sub(1);
    }
}

}  // namespace vsd

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
    // The phone waits for any one object; waiting for all of them is not part of its contract.
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS || wait_all) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<vsd::KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = vsd::LookupHandle(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return vsd::WaitForAnyObject(objects, timeout_ms, {});
}

HANDLE GetCurrentProcess() {
    return vsd::kCurrentProcess;
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target, DWORD,
                     BOOL, DWORD options) {
    // Handles are of this process only: both sides must be the process itself.
    if (source_process != vsd::kCurrentProcess || target_process != vsd::kCurrentProcess || !target) {
        SetLastError(source_process != vsd::kCurrentProcess || target_process != vsd::kCurrentProcess
                         ? ERROR_INVALID_HANDLE
                         : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = vsd::LookupHandle(source);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = vsd::InsertHandle(std::move(object));
    if (options & DUPLICATE_CLOSE_SOURCE)
        vsd::RemoveHandle(source);
    return TRUE;
}
