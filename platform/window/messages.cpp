// Message queues: retrieval, dispatch, posting, sending and timers.
#include <algorithm>

#include "platform/core/handles.h"
#include "platform/core/time.h"
#include "platform/sync/sync.h"
#include "platform/window/connection.h"
#include "platform/window/window_system.h"

using vsd::window::HandleValue;
using vsd::window::ToHwnd;
using vsd::window::WindowSystem;
namespace wire = vsd::wire;

namespace {

// Asks the server for the children of handle 0, which are the top-level windows, and leaves out
// the desktop so that a broadcast send does not reach it. Without a server, or when the call
// fails, the list is empty.
std::vector<HWND> TopLevelWindowsOfDevice() {
    std::vector<HWND> result;
    auto* server = vsd::window::Server();
    if (!server)
        return result;
    wire::HwndRequest request{0};
    wire::ListAnswer answer;
    if (server->Call(wire::Kind::kListWindows, request, answer) != ERROR_SUCCESS)
        return result;
    const auto desktop = server->desktop();
    for (const auto hwnd : answer.hwnds) {
        if (hwnd != desktop)
            result.push_back(ToHwnd(hwnd));
    }
    return result;
}

}  // namespace

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // The error value is nonzero, so a caller that loops while the result is true does not
        // stop on it.
        return -1;
    }
    WindowSystem::Get().NextMessage(msg, hwnd, filter_min, filter_max, true, WindowSystem::Retrieve::kGet);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WindowSystem::Get().NextMessage(msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0,
                                           WindowSystem::Retrieve::kPeek)
               ? TRUE
               : FALSE;
}

// Blocks in NextMessage without removing anything: the message that ends the wait stays queued for
// the next GetMessageW or PeekMessageW.
BOOL WaitMessage() {
    MSG msg;
    WindowSystem::Get().NextMessage(&msg, nullptr, 0, 0, false, WindowSystem::Retrieve::kWait);
    return TRUE;
}

// Keys become characters once the device has input; until then there is nothing to translate.
BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg)
        return 0;
    auto& system = WindowSystem::Get();
    // A WM_TIMER with lParam 0 has no callback and goes on to the window procedure like any other
    // message.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a callback that this thread set for this timer runs: a posted WM_TIMER cannot name code.
        TIMERPROC callback = nullptr;
        {
            const auto queue = system.CurrentQueue();
            std::lock_guard guard(system.lock);
            for (const auto& timer : queue->timers) {
                if (timer.hwnd == msg->hwnd && timer.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(timer.callback) == msg->lParam) {
                    // The callback is copied here and run after the lock is released, so it may
                    // call SetTimer or KillTimer, which take the lock. If the timer was killed
                    // after its message was retrieved, no entry matches and nothing runs.
                    callback = timer.callback;
                }
            }
        }
        if (callback)
            callback(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    // Thread messages have no window, and a window may have been destroyed between retrieval and
    // dispatch; both are dropped with result 0.
    if (!msg->hwnd || !system.Find(msg->hwnd))
        return 0;
    return system.CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Tries the targets in order: a null window becomes a message to the calling thread, a broadcast
// goes to the local top-level windows and then to the server, a window of this process is posted
// to directly, and other handles go through the server. TRUE means queued or accepted, not
// handled.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto& system = WindowSystem::Get();
    if (!hwnd)
        return PostThreadMessageW(GetCurrentThreadId(), msg, wparam, lparam);
    if (hwnd == HWND_BROADCAST) {
        {
            std::lock_guard guard(system.lock);
            for (const auto& [value, window] : system.windows) {
                if (!(window->style & WS_CHILD) && !window->destroying) {
                    system.PostLocked(*window->queue, MSG{window->hwnd, msg, wparam, lparam, 0, {}});
                }
            }
        }
        auto* server = vsd::window::Server();
        if (!server)
            return FALSE;
        wire::MessageBody body{0, msg, wparam, static_cast<std::uint64_t>(lparam), 0, 0, {}};
        return server->Call(wire::Kind::kBroadcast, body) == ERROR_SUCCESS ? TRUE : FALSE;
    }
    {
        std::lock_guard guard(system.lock);
        if (const auto window = system.FindLocked(hwnd)) {
            if (!system.PostLocked(*window->queue, MSG{hwnd, msg, wparam, lparam, 0, {}})) {
                SetLastError(ERROR_NOT_ENOUGH_QUOTA);
                return FALSE;
            }
            return TRUE;
        }
    }
    // Handles travel to the server in a 32-bit form, so a larger value cannot name a window there
    // and is refused before HandleValue converts it.
    if (reinterpret_cast<std::uintptr_t>(hwnd) > 0xFFFFFFFFu) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto* server = vsd::window::Server();
    if (!server)
        return FALSE;
    wire::MessageBody body{HandleValue(hwnd), msg, wparam, static_cast<std::uint64_t>(lparam), 0, 0, {}};
    if (const auto status = server->Call(wire::Kind::kPost, body); status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto& system = WindowSystem::Get();
    // Makes sure the calling thread has a queue, so that the lookup below finds it. For another
    // thread without a queue the call fails with ERROR_INVALID_THREAD_ID.
    if (thread_id == GetCurrentThreadId())
        system.CurrentQueue();
    std::lock_guard guard(system.lock);
    const auto queue = system.QueueOfThread(thread_id);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    if (!system.PostLocked(*queue, MSG{nullptr, msg, wparam, lparam, 0, {}})) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exit_code) {
    auto& system = WindowSystem::Get();
    const auto queue = system.CurrentQueue();
    std::lock_guard guard(system.lock);
    // Quit is a flag on the queue, not a posted message, so it does not go through PostLocked and
    // cannot fail for lack of quota. Setting the arrived bit lets GetQueueStatus and
    // MsgWaitForMultipleObjectsEx count it as new.
    queue->quit = true;
    queue->quit_code = exit_code;
    queue->arrived |= QS_POSTMESSAGE;
    queue->wake.notify_all();
    vsd::AnnounceSignal();
}

// Failure also gives 0, because the time-out variant clears the result first; a caller cannot tell
// it from a procedure that returned 0.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, msg, wparam, lparam, SMTO_NORMAL, INFINITE, &result);
    return static_cast<LRESULT>(result);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT, UINT timeout_ms,
                            DWORD_PTR* result) {
    if (result)
        *result = 0;
    if (!hwnd) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto& system = WindowSystem::Get();
    // The answers are ignored: a broadcast returns TRUE and leaves the result at 0. The time-outs
    // add up, so three windows that do not answer within 1000 ms can hold the caller for three
    // seconds.
    if (hwnd == HWND_BROADCAST) {
        // Each top-level window of the device in turn, each with the whole time-out.
        for (const auto target : TopLevelWindowsOfDevice())
            system.SendAndWait(target, msg, wparam, lparam, timeout_ms);
        return TRUE;
    }
    const auto answer = system.SendAndWait(hwnd, msg, wparam, lparam, timeout_ms);
    if (!answer)
        return 0;
    if (result)
        *result = static_cast<DWORD_PTR>(*answer);
    return TRUE;
}

// The low word tells what arrived since the last call that asked for it, the high word what is
// waiting now. With one posted message left in the queue and flags QS_POSTMESSAGE (8), the first
// call returns 0x00080008 and the second 0x00080000.
DWORD GetQueueStatus(UINT flags) {
    auto& system = WindowSystem::Get();
    const auto queue = system.CurrentQueue();
    std::lock_guard guard(system.lock);
    const UINT waiting = system.WaitingKinds(*queue);
    // A timer that has come due has arrived as well.
    const UINT arrived = (queue->arrived | (waiting & QS_TIMER)) & waiting & flags;
    // Only the kinds asked about are marked as seen; the others stay new for a later call.
    queue->arrived &= ~flags;
    return MAKELONG(static_cast<WORD>(arrived), static_cast<WORD>(waiting & flags));
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout_ms, DWORD wake_mask,
                                  DWORD flags) {
    // The input takes the result index after the last handle, so one place of MAXIMUM_WAIT_OBJECTS
    // must stay free: at most 63 handles when the limit is 64. Waiting for all objects is refused.
    if ((count > 0 && !handles) || count >= MAXIMUM_WAIT_OBJECTS || (flags & MWMO_WAITALL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<vsd::KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        // The shared pointers keep the objects alive through the wait, even if another thread
        // closes a handle meanwhile.
        auto object = vsd::LookupHandle(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    auto& system = WindowSystem::Get();
    const auto queue = system.CurrentQueue();
    const bool available = flags & MWMO_INPUTAVAILABLE;
    const auto input = [&] {
        std::lock_guard guard(system.lock);
        const UINT waiting = system.WaitingKinds(*queue);
        // Without MWMO_INPUTAVAILABLE, input that was already seen through GetQueueStatus does not
        // end the wait, although it is still queued. The test only reads arrived, so it can run
        // repeatedly.
        const UINT kinds = available ? waiting : (queue->arrived | (waiting & QS_TIMER)) & waiting;
        return (kinds & wake_mask) != 0;
    };
    return vsd::WaitForAnyObject(objects, timeout_ms, input);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeout_ms, wake_mask, wait_all ? MWMO_WAITALL : 0);
}

namespace {

// The queue that a timer of hwnd belongs to: the window's thread's (a window of this process), or the calling
// thread's for a thread timer. Null with the last error set. Caller holds the lock.
std::shared_ptr<vsd::window::ThreadQueue> TimerQueue(
    WindowSystem& system, HWND hwnd, const std::shared_ptr<vsd::window::ThreadQueue>& current) {
    if (!hwnd)
        return current;
    const auto window = system.FindLocked(hwnd);
    // A window that is being destroyed takes no new timers.
    if (!window || window->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->queue;
}

}  // namespace

// A timer is known by its window and id together: setting the same pair again replaces the
// interval and callback and restarts the time. The timer lives in the queue of the window's
// thread, which may not be the calling one.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC callback) {
    auto& system = WindowSystem::Get();
    const auto current = system.CurrentQueue();
    std::lock_guard guard(system.lock);
    const auto queue = TimerQueue(system, hwnd, current);
    if (!queue)
        return 0;
    elapse_ms = std::max(elapse_ms, USER_TIMER_MINIMUM);
    const auto due =
        vsd::window::Clock::now() + std::chrono::microseconds(vsd::DeviceToHostMicroseconds(elapse_ms));
    auto& timers = queue->timers;
    auto existing = std::find_if(timers.begin(), timers.end(),
                                 [&](const vsd::window::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (!hwnd && existing == timers.end()) {
        // A thread timer gets a new id unless it replaces one of this thread's.
        do {
            // The counter can wrap round or meet an id still in use, so 0 and taken ids are passed
            // over: with the counter at 5 and thread timer 5 running, the new timer gets 6.
            id = queue->next_thread_timer++;
        } while (id == 0 || std::any_of(timers.begin(), timers.end(),
                                        [&](const vsd::window::Timer& t) { return !t.hwnd && t.id == id; }));
    }
    const vsd::window::Timer timer{hwnd, id, elapse_ms, callback, due};
    if (existing != timers.end()) {
        *existing = timer;
    } else {
        timers.push_back(timer);
    }
    // A thread already waiting has to look again, as the new timer may be due before the moment it
    // was going to wake.
    queue->wake.notify_all();
    vsd::AnnounceSignal();
    // A window timer may have id 0, but returning 0 would mean failure, so 1 is returned.
    // KillTimer still needs the id 0 under which it is stored.
    return id ? id : 1;
}

// With a null window only the calling thread's own timers are searched. After this, an already
// retrieved WM_TIMER for a callback no longer finds its timer in DispatchMessageW.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& system = WindowSystem::Get();
    const auto current = system.CurrentQueue();
    std::lock_guard guard(system.lock);
    const auto queue = TimerQueue(system, hwnd, current);
    if (!queue)
        return FALSE;
    const auto removed = std::erase_if(
        queue->timers, [&](const vsd::window::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (removed == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
