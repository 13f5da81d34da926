/*
 * Moves window messages between the threads of this process and, through the server, between
 * processes. Each thread has a queue of sends, posts and timers, and one lock guards the queues
 * together with the registry of windows and classes. Deliver puts what arrives from the server
 * into these queues; NextMessage takes it out on the owning thread, and SendAndWait keeps
 * answering incoming sends while it waits for its own answer. Window procedures and answer
 * callbacks run with the lock released, because they may take it again. Methods whose names end in
 * Locked, as well as FindClass, QueueOfThread and WaitingKinds, expect the caller to hold it.
 */
#include "platform/window/window_system.h"

#include <unistd.h>

#include <algorithm>

#include "platform/core/caller_memory.h"
#include "platform/core/handles.h"
#include "platform/core/time.h"
#include "platform/sync/sync.h"
#include "platform/window/connection.h"

namespace vsd::window {

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);  // dialog.cpp

namespace {

// Ends the window system's part of a thread when the thread ends: its windows are destroyed (as they are when
// a thread of the phone ends) and senders still waiting on it are told that the message was not delivered.
struct QueueHolder {
    // Keeps the queue alive while the thread runs; the map in WindowSystem holds only a weak
    // reference.
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder();
};
// Stays empty until CurrentQueue fills it, so a thread that never touched a queue has nothing to
// clean up.
thread_local QueueHolder t_queue;

// Guards the token table alone. It may be taken while the window system's lock is held, as
// SetClassLongW does, so code holding it must not ask for that lock.
std::mutex g_token_lock;
// Entries are only appended, because a token is an index into this table and has to keep its
// meaning.
std::vector<WNDPROC>* g_tokens = new std::vector<WNDPROC>;  // never destroyed: windows may outlive statics
constexpr std::uint32_t kTokenBase = 0xFFFF0000;

// A filter of 0 and 0 lets everything through; otherwise both ends belong to the range.
bool InRange(UINT message, UINT filter_min, UINT filter_max) {
    return (filter_min == 0 && filter_max == 0) || (message >= filter_min && message <= filter_max);
}

}  // namespace

// May return null, so callers test the result before use.
ServerConnection* Server() {
    WindowSystem::Get();  // deliveries need their handler before the first connection
    return ServerConnection::Get();
}

// Computed once, on the first call, and kept for the life of the process, including the fallback
// size when the desktop cannot be described. That first call goes through Describe, so the window
// system's lock must not be held.
RECT ScreenRect() {
    static const RECT screen = [] {
        const auto desktop = Describe(GetDesktopWindow());
        return desktop && desktop->cx > 0 && desktop->cy > 0 ? RECT{0, 0, desktop->cx, desktop->cy}
                                                             : RECT{0, 0, 240, 320};
    }();
    return screen;
}

// Tells which messages have a parameter that is an address in the sender's memory. Deliver uses it
// to keep such messages from other processes away from windows; WM_COPYDATA passes only when its
// data travels with it.
bool CarriesPointer(UINT message) {
    switch (message) {
        case WM_CREATE:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_COPYDATA:
        case 0x002B:  // WM_DRAWITEM
        case 0x002C:  // WM_MEASUREITEM
        case 0x004E:  // WM_NOTIFY
            return true;
        default:
            return false;
    }
}

WString CopyText(LPCWSTR text, std::size_t limit) {
    if (!text)
        return {};
    WString result(text, wcslen16(text));
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

// Copies at most capacity - 1 characters plus a terminator and returns the count without the
// terminator. A capacity of 1 writes just the terminator and returns 0.
int CopyOut(const WString& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return 0;
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    // The shortened copy has its terminator right after character n, so text and terminator go out
    // in a single checked write.
    WString terminated(text, 0, n);
    // A buffer the caller cannot write gets nothing: 0 characters copied, as a window on the phone answers.
    if (!WriteCallerMemory(buffer, terminated.c_str(), (n + 1) * sizeof(WCHAR)))
        return 0;
    return static_cast<int>(n);
}

// Maps a message to the queue status bit it raises. WM_MOUSEMOVE is tested before the button
// range, which starts just above it; whatever matches no case counts as a posted message.
UINT KindOfMessage(UINT message) {
    if (message >= WM_KEYDOWN && message <= 0x0109)  // WM_KEYFIRST .. WM_KEYLAST
        return QS_KEY;
    if (message == WM_MOUSEMOVE)
        return QS_MOUSEMOVE;
    if (message > WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK)
        return QS_MOUSEBUTTON;
    if (message == WM_TIMER)
        return QS_TIMER;
    if (message == WM_PAINT)
        return QS_PAINT;
    return QS_POSTMESSAGE;
}

LONG TokenForProcedure(WNDPROC proc) {
    if (!proc)
        return 0;
    std::lock_guard guard(g_token_lock);
    auto it = std::find(g_tokens->begin(), g_tokens->end(), proc);
    if (it == g_tokens->end()) {
        // The last index handed out is 0xFFFE, so no token equals 0xFFFFFFFF, which is -1 as a
        // LONG.
        if (g_tokens->size() >= 0xFFFF)
            return 0;
        g_tokens->push_back(proc);
        it = g_tokens->end() - 1;
    }
    return static_cast<LONG>(kTokenBase + static_cast<std::uint32_t>(it - g_tokens->begin()));
}

// Reverses TokenForProcedure. A value outside the token range is taken as a plain address, so
// callers may pass either form; 0 gives null.
WNDPROC ProcedureForToken(LONG_PTR value) {
    const auto bits = static_cast<std::uint64_t>(value);
    const std::uint64_t high = bits >> 32;
    const auto low = static_cast<std::uint32_t>(bits);
    // A token is negative as a LONG, so widening it fills the upper half with ones: 0xFFFF0002
    // arrives as 0xFFFFFFFFFFFF0002. Both the widened and the zero-extended form are accepted.
    if ((high == 0 || high == 0xFFFFFFFF) && (low & kTokenBase) == kTokenBase) {
        std::lock_guard guard(g_token_lock);
        const std::size_t index = low - kTokenBase;
        // A token that was never issued gives null and not a wild address to call.
        return index < g_tokens->size() ? (*g_tokens)[index] : nullptr;
    }
    return reinterpret_cast<WNDPROC>(value);
}

WindowSystem& WindowSystem::Get() {
    static auto* system = new WindowSystem;  // never destroyed: the reader thread may deliver during exit
    return *system;
}

// Runs inside the initialization of the static in Get, so it needs no lock and must not call Get
// itself. The handler is installed last, when the classes are already in place.
WindowSystem::WindowSystem() {
    auto add_system_class = [this](const char16_t* name, WNDPROC proc, int extra) {
        auto window_class = std::make_shared<WindowClass>();
        window_class->name = name;
        window_class->atom = next_atom++;
        window_class->system = true;
        window_class->wc.lpfnWndProc = proc;
        window_class->wc.cbWndExtra = extra;
        window_class->wc.lpszClassName = window_class->name.c_str();
        classes.push_back(window_class);
    };
    add_system_class(u"Dialog", DialogWindowProc, 32);
    add_system_class(u"static", DefWindowProcW, 0);
    add_system_class(u"button", DefWindowProcW, 0);
    ServerConnection::SetDeliverHandler([this](wire::DeliverRecord& deliver) { Deliver(deliver); });
}

// Values up to 0xFFFF are compared with atoms, anything else is read as a string and compared
// without regard to case. The caller holds the lock.
std::shared_ptr<WindowClass> WindowSystem::FindClass(LPCWSTR name_or_atom) {
    const auto value = reinterpret_cast<std::uintptr_t>(name_or_atom);
    for (const auto& window_class : classes) {
        if (value <= 0xFFFF ? window_class->atom == value : EqualsNoCase(window_class->name, name_or_atom)) {
            return window_class;
        }
    }
    return nullptr;
}

// For callers that do not hold the lock; those that do must use FindLocked, because the mutex is
// not recursive.
std::shared_ptr<LocalWindow> WindowSystem::Find(HWND hwnd) {
    std::lock_guard guard(lock);
    return FindLocked(hwnd);
}

std::shared_ptr<LocalWindow> WindowSystem::FindLocked(HWND hwnd) {
    const auto it = windows.find(HandleValue(hwnd));
    // A handle wider than 32 bits is refused even if the value used for the lookup happens to
    // match a window.
    if (it == windows.end() || reinterpret_cast<std::uintptr_t>(hwnd) > 0xFFFFFFFFu)
        return nullptr;
    return it->second;
}

// Creates the calling thread's queue on first use. That takes the lock, so callers fetch the queue
// before locking.
std::shared_ptr<ThreadQueue> WindowSystem::CurrentQueue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->thread_id = GetCurrentThreadId();
        std::lock_guard guard(lock);
        queues[queue->thread_id] = queue;
        t_queue.queue = queue;
    }
    return t_queue.queue;
}

std::shared_ptr<ThreadQueue> WindowSystem::QueueOfThread(DWORD thread_id) {
    const auto it = queues.find(thread_id);
    return it == queues.end() ? nullptr : it->second.lock();
}

// The windows are destroyed while the queue is still registered and held; only then is the queue
// removed and its leftover sends answered as undelivered.
QueueHolder::~QueueHolder() {
    if (!queue)
        return;
    auto& system = WindowSystem::Get();
    // The main thread's windows go with the process: destructors at exit must not talk to the server.
    if (queue->thread_id != static_cast<DWORD>(::getpid())) {
        std::vector<HWND> mine;
        {
            std::lock_guard guard(system.lock);
            for (const auto& [value, window] : system.windows) {
                // Only windows without a parent in this process are collected, as children go with
                // their parents. The handles are gathered first and destroyed after the lock is
                // released, since destroying a window runs its procedure.
                const bool top = !window->parent || !system.FindLocked(window->parent);
                if (window->queue == queue && top)
                    mine.push_back(window->hwnd);
            }
        }
        for (const auto hwnd : mine)
            DestroyWindow(hwnd);
    }
    std::deque<IncomingSend> unanswered;
    {
        std::lock_guard guard(system.lock);
        // The sends are taken out under the lock but answered after it: an answer to a thread of
        // this process locks the same mutex and would deadlock here.
        unanswered.swap(queue->sent);
        system.queues.erase(queue->thread_id);
    }
    for (auto& send : unanswered) {
        if (send.answer)
            send.answer(false, 0);
    }
}

// Works from what is in the queue now, not from the arrived flags, which NextMessage resets.
UINT WindowSystem::WaitingKinds(const ThreadQueue& queue) {
    UINT kinds = queue.sent.empty() ? 0 : QS_SENDMESSAGE;
    for (const auto& msg : queue.posted)
        kinds |= KindOfMessage(msg.message);
    if (queue.quit)
        kinds |= QS_POSTMESSAGE;
    const auto now = Clock::now();
    for (const auto& timer : queue.timers) {
        if (timer.due <= now)
            kinds |= QS_TIMER;
    }
    return kinds;
}

// Stamps the time itself and wakes the queue's thread. Returns false, with nothing queued, when
// the queue is full.
bool WindowSystem::PostLocked(ThreadQueue& queue, const MSG& msg) {
    if (queue.posted.size() >= kMaxPostedMessages)
        return false;
    queue.arrived |= KindOfMessage(msg.message);
    queue.posted.push_back(msg);
    queue.posted.back().time = GetTickCount();
    queue.wake.notify_all();
    vsd::AnnounceSignal();
    return true;
}

// Ends one creation counted in creations_. With the new window given, messages that came before it
// was registered move to its queue; null means the creation failed. The caller must answer the
// returned sends as undelivered once it has released the lock.
std::vector<IncomingSend> WindowSystem::EndCreationLocked(const LocalWindow* entered) {
    if (entered != nullptr) {
        for (const MSG& msg : early_posts_) {
            if (msg.hwnd == entered->hwnd)
                PostLocked(*entered->queue, msg);
        }
        std::erase_if(early_posts_, [&](const MSG& msg) { return msg.hwnd == entered->hwnd; });
        bool sent = false;
        for (IncomingSend& send : early_sends_) {
            if (send.hwnd == entered->hwnd) {
                entered->queue->sent.push_back(std::move(send));
                sent = true;
            }
        }
        // The matching sends were moved from above, but a handle is a plain pointer that moving
        // leaves unchanged, so comparing it still works.
        std::erase_if(early_sends_, [&](const IncomingSend& send) { return send.hwnd == entered->hwnd; });
        if (sent) {
            entered->queue->arrived |= QS_SENDMESSAGE;
            entered->queue->wake.notify_all();
            vsd::AnnounceSignal();
        }
    }
    std::vector<IncomingSend> never_came;
    // Leftovers may belong to another window still being created, so they are given up only when
    // the last creation ends. With two running, the first to end leaves them alone.
    if (--creations_ == 0) {
        early_posts_.clear();  // posts for windows that never came
        never_came = std::move(early_sends_);
        early_sends_.clear();
    }
    return never_came;
}

// Sorts one delivery from the server into a queue. It runs on the reader thread, so it never calls
// a window procedure or waits for a server reply; it queues the message, drops it or tells the
// server the result.
void WindowSystem::Deliver(wire::DeliverRecord& deliver) {
    const auto type = static_cast<wire::DeliverType>(deliver.type);
    auto& body = deliver.body;
    const HWND hwnd = ToHwnd(body.hwnd);
    // Only a send has someone waiting for an answer; other types are dropped silently.
    auto refuse = [&] {
        if (type != wire::DeliverType::kSend)
            return;
        wire::SendReplyRecord reply{deliver.token, ERROR_INVALID_WINDOW_HANDLE, 0};
        if (auto* server = Server())
            server->Tell(wire::Kind::kSendReply, reply);
    };
    const bool copy = type == wire::DeliverType::kSend && body.message == WM_COPYDATA &&
                      (body.flags & wire::kMessageHasCopyData);
    LPARAM lparam = static_cast<LPARAM>(body.lparam);
    if (body.message == WM_TIMER || body.message == WM_SETTINGCHANGE)
        lparam = 0;  // no callback, no string
    if (CarriesPointer(body.message) && !copy) {
        // Another process's pointer means nothing here: answered with 0 and not shown to the window.
        if (type == wire::DeliverType::kSend) {
            wire::SendReplyRecord reply{deliver.token, ERROR_SUCCESS, 0};
            if (auto* server = Server())
                server->Tell(wire::Kind::kSendReply, reply);
        }
        return;
    }
    std::unique_lock guard(lock);
    const auto window = FindLocked(hwnd);
    const bool early = !window && creations_ > 0;  // perhaps a window a thread of this process is creating
    if (early && type == wire::DeliverType::kPost) {
        if (early_posts_.size() < kMaxEarlyPosts)
            early_posts_.push_back(MSG{hwnd, body.message, static_cast<WPARAM>(body.wparam), lparam, 0, {}});
        return;
    }
    // In the early case there is no window to look at, so only the limit counts. Otherwise the
    // window must exist and not be on its way out.
    if (early ? early_sends_.size() >= kMaxEarlyPosts : !window || window->destroying) {
        guard.unlock();
        refuse();
        return;
    }
    if (type == wire::DeliverType::kPost) {
        PostLocked(*window->queue, MSG{hwnd, body.message, static_cast<WPARAM>(body.wparam), lparam, 0, {}});
        return;  // dropped when the queue is full
    }
    IncomingSend send;
    send.hwnd = hwnd;
    send.message = body.message;
    send.wparam = static_cast<WPARAM>(body.wparam);
    send.lparam = lparam;
    send.from_other_process = true;
    send.has_copy_data = copy;
    send.copy_tag = static_cast<ULONG_PTR>(body.copy_tag);
    send.copy_data = std::move(body.data);
    if (type == wire::DeliverType::kSend) {
        // The token is copied into the callback, because the answer is given later on the window's
        // thread, when the record is gone.
        send.answer = [token = deliver.token](bool delivered, LRESULT result) {
            wire::SendReplyRecord reply{token, delivered ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE,
                                        static_cast<std::uint64_t>(result)};
            if (auto* server = Server())
                server->Tell(wire::Kind::kSendReply, reply);
        };
    }
    if (early) {
        early_sends_.push_back(std::move(send));
        return;
    }
    window->queue->sent.push_back(std::move(send));
    window->queue->arrived |= QS_SENDMESSAGE;
    window->queue->wake.notify_all();
    vsd::AnnounceSignal();
}

// Takes the first send off the queue and runs it. The lock is held on entry and on return but
// released in between, so callers must recheck whatever they knew about the queue. The send is
// removed before unlocking, so a nested message loop cannot run it twice.
void WindowSystem::AnswerIncoming(std::unique_lock<std::mutex>& guard, ThreadQueue& queue) {
    IncomingSend send = std::move(queue.sent.front());
    queue.sent.pop_front();
    const auto window = FindLocked(send.hwnd);
    guard.unlock();
    bool delivered = false;
    LRESULT result = 0;
    if (window && !window->destroying) {
        // The block lives on this stack and points into the send, so the receiver may use the data
        // only during the call.
        COPYDATASTRUCT block{send.copy_tag, static_cast<DWORD>(send.copy_data.size()), send.copy_data.data()};
        const LPARAM lparam = send.has_copy_data ? reinterpret_cast<LPARAM>(&block) : send.lparam;
        result = CallProcedure(send.hwnd, send.message, send.wparam, lparam);
        delivered = true;
    }
    if (send.answer)
        send.answer(delivered, result);
    guard.lock();
}

void WindowSystem::AnswerWaitingSends() {
    const auto queue = CurrentQueue();
    std::unique_lock guard(lock);
    // Bounded by the number waiting at the start: with three waiting and two more arriving
    // meanwhile, three are answered and two stay. The second test covers procedures that emptied
    // the queue themselves.
    for (auto waiting = queue->sent.size(); waiting > 0 && !queue->sent.empty(); --waiting) {
        AnswerIncoming(guard, *queue);
    }
}

// Looks in a fixed order: sends, hardware input, posted messages, quit, paint, timers. kPeek
// returns false where the others would sleep, and kWait returns false after answering one send, so
// its caller has to call again.
bool WindowSystem::NextMessage(MSG* msg, HWND filter, UINT filter_min, UINT filter_max, bool remove,
                               Retrieve mode) {
    const auto queue = CurrentQueue();
    // -1, and the 16-bit forms 0xFFFF and 1 that older programs pass, ask for thread messages only.
    const auto filter_value = reinterpret_cast<std::uintptr_t>(filter);
    const bool thread_only =
        filter_value == ~std::uintptr_t{0} || filter_value == 0xFFFF || filter_value == 1;
    std::unique_lock guard(lock);
    if (mode != Retrieve::kWait)
        queue->arrived = 0;
    auto matches_window = [&](HWND hwnd) {
        if (!filter)
            return true;
        if (thread_only)
            return hwnd == nullptr;
        // Climbs from the message's window through its parents as long as each is a child window,
        // so a filter on a dialog also accepts messages for its controls.
        for (HWND h = hwnd; h;) {
            if (h == filter)
                return true;
            const auto window = FindLocked(h);
            h = window && (window->style & WS_CHILD) ? window->parent : nullptr;
        }
        return false;
    };
    for (;;) {
        if (!queue->sent.empty()) {
            AnswerIncoming(guard, *queue);
            if (mode == Retrieve::kWait)
                return false;
            continue;
        }
        // Input from the device's hardware becomes the messages of the window it is for, on this thread
        // (finding that window may ask the server, which the reader thread must never do).
        if (const auto input = std::find_if(queue->posted.begin(), queue->posted.end(),
                                            [](const MSG& m) { return m.message == wire::kInputMessage; });
            input != queue->posted.end()) {
            // Copied and erased before the lock is released, so a nested call cannot handle the
            // same input again. The scan then restarts, since the queue may have changed.
            const MSG hardware = *input;
            queue->posted.erase(input);
            guard.unlock();
            QueueInput(hardware.hwnd, hardware.wParam, hardware.lParam);
            guard.lock();
            continue;
        }
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            if (!matches_window(it->hwnd) || !InRange(it->message, filter_min, filter_max))
                continue;
            *msg = *it;
            if (remove)
                queue->posted.erase(it);
            return true;
        }
        // Quit is a flag and not a queue entry, so it comes after the matching posted messages;
        // the window filter does not apply to it.
        if (queue->quit && InRange(WM_QUIT, filter_min, filter_max)) {
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0, GetTickCount(), {}};
            if (remove)
                queue->quit = false;
            return true;
        }
        // WM_PAINT when nothing else is waiting; it stays until the window is valid again.
        if (InRange(WM_PAINT, filter_min, filter_max)) {
            const HWND to_paint = NextWindowToPaint(*queue);
            if (to_paint != nullptr && matches_window(to_paint)) {
                *msg = MSG{to_paint, WM_PAINT, 0, 0, GetTickCount(), {}};
                return true;
            }
        }
        const auto now = Clock::now();
        std::optional<Clock::time_point> next_due;
        if (InRange(WM_TIMER, filter_min, filter_max)) {
            for (auto& timer : queue->timers) {
                if (!matches_window(timer.hwnd))
                    continue;
                if (timer.due <= now) {
                    *msg = MSG{timer.hwnd,     WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.callback),
                               GetTickCount(), {}};
                    if (remove)
                        timer.due =
                            now + std::chrono::microseconds(vsd::DeviceToHostMicroseconds(timer.elapse_ms));
                    return true;
                }
                // Remembers the earliest matching timer, so the wait below ends in time for it.
                if (!next_due || timer.due < *next_due)
                    next_due = timer.due;
            }
        }
        if (mode == Retrieve::kPeek)
            return false;
        if (next_due) {
            queue->wake.wait_until(guard, *next_due);
        } else {
            queue->wake.wait(guard);
        }
    }
}

// Returns the result, or nothing if the message was not delivered or the time ran out. The lock
// must not be held on entry.
std::optional<LRESULT> WindowSystem::SendAndWait(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                                 DWORD timeout_ms) {
    const auto queue = CurrentQueue();
    // Shared with the callback, because an answer may still come after this call has timed out and
    // returned.
    auto outgoing = std::make_shared<OutgoingSend>();
    auto finish = [this, outgoing, queue](bool delivered, LRESULT result) {
        std::lock_guard guard(lock);
        outgoing->done = true;
        outgoing->delivered = delivered;
        outgoing->result = result;
        queue->wake.notify_all();
        vsd::AnnounceSignal();
    };
    std::unique_lock guard(lock);
    if (const auto window = FindLocked(hwnd)) {
        // A window of the calling thread is called directly, since nobody else could answer while
        // this thread waits. The timeout plays no part then.
        if (window->queue == queue) {
            guard.unlock();
            return CallProcedure(hwnd, message, wparam, lparam);
        }
        IncomingSend send;
        send.hwnd = hwnd;
        send.message = message;
        send.wparam = wparam;
        send.lparam = lparam;
        send.answer = finish;
        window->queue->sent.push_back(std::move(send));
        window->queue->arrived |= QS_SENDMESSAGE;
        window->queue->wake.notify_all();
        vsd::AnnounceSignal();
    } else {
        guard.unlock();
        auto* server = Server();
        if (!server)
            return std::nullopt;
        wire::MessageBody body;
        body.hwnd = HandleValue(hwnd);
        body.message = message;
        body.wparam = wparam;
        body.lparam = static_cast<std::uint64_t>(lparam);
        if (message == WM_COPYDATA && lparam) {
            const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (block->cbData > wire::kMaxCopyDataSize || (block->cbData && !block->lpData)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return std::nullopt;
            }
            body.flags = wire::kMessageHasCopyData;
            body.copy_tag = block->dwData;
            const auto* bytes = static_cast<const std::uint8_t*>(block->lpData);
            // The bytes are copied into the request, because the receiver cannot follow the
            // sender's pointer.
            body.data.assign(bytes, bytes + block->cbData);
        }
        server->CallAsync(
            wire::Kind::kSend, body, [finish](DWORD status, const std::uint8_t* data, std::size_t size) {
                wire::SendAnswer answer;
                const bool ok = status == ERROR_SUCCESS && wire::DecodeRecord(data, size, answer);
                finish(ok, ok ? static_cast<LRESULT>(answer.result) : 0);
            });
        guard.lock();
    }
    // One fixed end time, so answering other sends in the loop does not extend the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!outgoing->done) {
        // Needed to avoid deadlock: if the receiver's procedure sends a message back to this
        // thread, it waits for an answer only this thread can give.
        if (!queue->sent.empty()) {
            AnswerIncoming(guard, *queue);
            continue;
        }
        if (timeout_ms == INFINITE) {
            // An answer or a send that arrives just as the time runs out still counts, and the
            // loop goes round again. After a real timeout the message stays queued; only its
            // result is lost.
            queue->wake.wait(guard);
        } else if (queue->wake.wait_until(guard, deadline) == std::cv_status::timeout && !outgoing->done &&
                   queue->sent.empty()) {
            SetLastError(ERROR_TIMEOUT);
            return std::nullopt;
        }
    }
    if (!outgoing->delivered) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    return outgoing->result;
}

// Holds the lock just long enough to read the procedure, then calls it unlocked, so it can send
// messages or destroy its own window. A window that is gone gives 0.
LRESULT WindowSystem::CallProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc;
    {
        std::lock_guard guard(lock);
        const auto window = FindLocked(hwnd);
        if (!window)
            return 0;
        proc = window->proc;
    }
    return proc ? proc(hwnd, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

// Answers from this process's own windows if it can and asks the server otherwise. The lock is
// released before that call, which waits for the reply, so the reader thread must not come here
// with a foreign handle.
std::optional<wire::WindowInfo> WindowSystem::Describe(HWND hwnd) {
    if (!hwnd)
        return std::nullopt;
    {
        std::lock_guard guard(lock);
        if (const auto window = FindLocked(hwnd)) {
            wire::WindowInfo info;
            info.hwnd = HandleValue(hwnd);
            info.process_id = static_cast<std::uint32_t>(::getpid());
            info.thread_id = window->queue->thread_id;
            info.parent = HandleValue(window->parent);
            info.owner = HandleValue(window->owner);
            info.style = window->style;
            info.ex_style = window->ex_style;
            info.control_id = window->control_id;
            info.x = window->rect.left;
            info.y = window->rect.top;
            info.cx = window->rect.right - window->rect.left;
            info.cy = window->rect.bottom - window->rect.top;
            info.class_name = window->window_class->name;
            info.text = window->text;
            return info;
        }
    }
    if (reinterpret_cast<std::uintptr_t>(hwnd) > 0xFFFFFFFFu)
        return std::nullopt;
    auto* server = Server();
    if (!server)
        return std::nullopt;
    wire::HwndRequest request{HandleValue(hwnd)};
    wire::WindowInfo info;
    if (server->Call(wire::Kind::kQueryWindow, request, info) != ERROR_SUCCESS)
        return std::nullopt;
    return info;
}

}  // namespace vsd::window
