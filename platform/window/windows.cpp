// Windows: creation, destruction, their state, and what other processes can learn of them.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/core/handles.h"
#include "platform/gdi/surface.h"
#include "platform/sync/sync.h"
#include "platform/window/connection.h"
#include "platform/window/paint.h"
#include "platform/window/window_system.h"

using vsd::WString;
using vsd::window::CopyOut;
using vsd::window::CopyText;
using vsd::window::HandleValue;
using vsd::window::IsAtom;
using vsd::window::LocalWindow;
using vsd::window::ServerConnection;
using vsd::window::ToHwnd;
using vsd::window::WindowClass;
using vsd::window::WindowSystem;
namespace wire = vsd::wire;

namespace {

// A window of this process that the calling thread may change; null with the last error set otherwise.
std::shared_ptr<LocalWindow> OwnWindow(HWND hwnd) {
    // Find takes the lock itself, so callers must not hold it. The test is for the process and not
    // the thread: a window made by another thread of this process passes, and DestroyWindow
    // compares thread ids on its own.
    auto window = WindowSystem::Get().Find(hwnd);
    if (!window) {
        // Describe also reaches the server, so a window that exists in another process gives
        // ERROR_ACCESS_DENIED, and a handle nobody knows gives ERROR_INVALID_WINDOW_HANDLE.
        SetLastError(vsd::window::Describe(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

ServerConnection* RequireServer() {
    return vsd::window::Server();
}

// Sends that waited for a window that never came are refused, as they would have been at once.
void AnswerRefused(std::vector<vsd::window::IncomingSend>& sends) {
    // Call this without the lock, because the answers are foreign code. A notification has an
    // empty answer and is simply dropped.
    for (auto& send : sends) {
        if (send.answer)
            send.answer(false, 0);
    }
}

// Sends the server the style bits already stored in the window, so callers change the local fields
// first. With activate set, the same request also asks for activation, which is how ShowWindow
// brings an already visible window forward.
DWORD SyncStyle(LocalWindow& window, bool activate) {
    auto* server = RequireServer();
    if (!server)
        return ERROR_DEVICE_NOT_CONNECTED;
    wire::SetStyleRequest request;
    {
        // The two style words are copied together under the lock, so the request holds a matching
        // pair, and the lock is gone before the call that waits for the server.
        std::lock_guard guard(WindowSystem::Get().lock);
        request = wire::SetStyleRequest{HandleValue(window.hwnd), window.style, window.ex_style,
                                        static_cast<std::uint8_t>(activate)};
    }
    return server->Call(wire::Kind::kSetStyle, request);
}

// Removes one window in three steps: out of this process's tables, then out of the server, then a
// refusal to everyone still waiting for an answer from it. It sends the window no message, so
// ForgetTree must send WM_NCDESTROY before calling it.
void ForgetWindow(HWND hwnd) {
    auto& system = WindowSystem::Get();
    std::shared_ptr<LocalWindow> window;
    {
        std::lock_guard guard(system.lock);
        // This reference keeps the LocalWindow alive after it is erased from the table; its queue
        // is still needed further down. A window that is already gone ends the call here, so its
        // class count drops only once.
        window = system.FindLocked(hwnd);
        if (!window)
            return;
        auto& queue = *window->queue;
        std::erase_if(queue.timers, [&](const vsd::window::Timer& t) { return t.hwnd == hwnd; });
        // The window's posted messages go with it, except the first WM_QUIT: the loop must still end.
        bool quit_kept = false;
        // With posted messages A:WM_PAINT, A:WM_QUIT, B:WM_CHAR, A:WM_QUIT and window A going, the
        // queue becomes WM_QUIT without a window, then B:WM_CHAR. Clearing hwnd on the kept
        // message detaches it from the dead handle.
        for (auto it = queue.posted.begin(); it != queue.posted.end();) {
            if (it->hwnd != hwnd) {
                ++it;
            } else if (it->message == WM_QUIT && !quit_kept) {
                it->hwnd = nullptr;
                quit_kept = true;
                ++it;
            } else {
                it = queue.posted.erase(it);
            }
        }
        if (system.capture == hwnd)
            system.capture = nullptr;
        // Balances the increment in CreateWindowExW, made under the same lock as the entry into
        // the table.
        --window->window_class->windows;
        system.windows.erase(HandleValue(hwnd));
    }
    if (auto* server = RequireServer()) {
        wire::HwndRequest request{HandleValue(hwnd)};
        server->Call(wire::Kind::kDestroyWindow, request);
    }
    // A sender waiting on this window learns that it went away.
    std::deque<vsd::window::IncomingSend> unanswered;
    {
        // The sends are moved out under the lock and answered after it is released, since an
        // answer may run code that needs the lock. Only this window's entries leave the queue; the
        // others keep their order.
        std::lock_guard guard(system.lock);
        auto& sent = window->queue->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            if (it->hwnd == hwnd) {
                unanswered.push_back(std::move(*it));
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& send : unanswered) {
        if (send.answer)
            send.answer(false, 0);
    }
}

// Returns a snapshot of handles, so the caller can send messages and destroy windows while it
// walks the list, though a handle may be stale by its turn. The predicate runs under the lock and
// must not call anything that takes it, such as Find or IsWindow: the mutex is not recursive.
std::vector<HWND> LocalWindowsWhere(const std::function<bool(const LocalWindow&)>& pick) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    // The table is unordered, so the numeric handle is kept as the sort key.
    std::vector<std::pair<std::uint32_t, HWND>> found;
    for (const auto& [value, window] : system.windows) {
        if (pick(*window))
            found.emplace_back(value, window->hwnd);
    }
    std::sort(found.begin(), found.end());  // creation order
    std::vector<HWND> result;
    for (const auto& f : found)
        result.push_back(f.second);
    return result;
}

// Sends WM_DESTROY from the top down. For a window A with children B and C, and D inside B, the
// order is A, B, D, C. The children are listed only after the parent's procedure has run, so one
// it destroyed itself is not visited.
void SendDestroy(HWND hwnd) {
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    const auto children =
        LocalWindowsWhere([hwnd](const LocalWindow& w) { return w.parent == hwnd && (w.style & WS_CHILD); });
    for (const auto child : children)
        SendDestroy(child);
}

// The children go first; each window hears WM_NCDESTROY last, when its children are gone.
void ForgetTree(HWND hwnd) {
    // Works from the bottom up, the reverse of SendDestroy: with the same A, B, C and D,
    // WM_NCDESTROY goes to D, B, C and then A. Each window is still in the table while it handles
    // that message and leaves it right after.
    const auto children = LocalWindowsWhere([hwnd](const LocalWindow& w) { return w.parent == hwnd; });
    for (const auto child : children)
        ForgetTree(child);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    ForgetWindow(hwnd);
}

}  // namespace

namespace vsd::window {
std::optional<wire::WindowInfo> Describe(HWND hwnd) {
    return WindowSystem::Get().Describe(hwnd);
}
}  // namespace vsd::window

// --- Creation and destruction ------------------------------------------------------------------------------

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto& system = WindowSystem::Get();
    const auto queue = system.CurrentQueue();
    std::shared_ptr<WindowClass> window_class;
    {
        std::lock_guard guard(system.lock);
        // The shared pointer keeps the class alive through the rest of the creation, which runs
        // mostly without the lock.
        window_class = class_name ? system.FindClass(class_name) : nullptr;
    }
    if (!window_class) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool child = style & WS_CHILD;
    // A child must have a parent. For any other window the parent argument is optional and names
    // the owner. Either may belong to another process, since IsWindow also asks the server.
    if ((child && !parent) || (parent && !IsWindow(parent))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A top-level window at the default place fills the screen below the phone's top bar.
    const int top_bar = child ? 0 : vsd::gdi::Scale(26);
    // A default x decides both coordinates, and the y passed in is ignored. A child lands at 0,0
    // because its top_bar is 0.
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = top_bar;
    }
    // A default width likewise replaces the height too. On a 480 by 800 screen with a bar of 26
    // pixels, a top-level window becomes 480 by 774. A child gets an empty size, since its screen
    // rectangle is left at zero.
    if (width == CW_USEDEFAULT) {
        const RECT screen = child ? RECT{} : vsd::window::ScreenRect();
        width = screen.right;
        height = std::max<LONG>(0, screen.bottom - top_bar);
    }
    auto* server = RequireServer();
    if (!server)
        return nullptr;
    wire::CreateWindowRequest request;
    request.thread_id = queue->thread_id;
    // A window has a parent or an owner, never both: the one argument goes to one field according
    // to WS_CHILD, and the other stays 0. The LocalWindow below is filled by the same rule.
    request.parent = child ? HandleValue(parent) : 0;
    request.owner = child ? 0 : HandleValue(parent);
    request.style = style & ~WS_VISIBLE;  // shown after WM_CREATE
    request.ex_style = ex_style;
    // For a child the menu argument carries its control id. For a top-level window it goes no
    // further than the CREATESTRUCTW.
    request.control_id = child ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(menu)) : 0;
    request.x = x;
    request.y = y;
    request.cx = std::max(0, width);
    request.cy = std::max(0, height);
    request.class_name = window_class->name;
    request.text = CopyText(window_name);
    {
        std::lock_guard guard(system.lock);
        // Must come before the server call: once the server knows the window, messages for it can
        // arrive before this thread has a handle to enter. Every path from here ends with one
        // EndCreationLocked.
        system.BeginCreationLocked();
    }
    wire::HwndAnswer answer;
    if (const auto status = server->Call(wire::Kind::kCreateWindow, request, answer);
        status != ERROR_SUCCESS) {
        std::vector<vsd::window::IncomingSend> never_came;
        {
            std::lock_guard guard(system.lock);
            // Null tells it that no window was entered, and closes the creation all the same.
            never_came = system.EndCreationLocked(nullptr);
        }
        AnswerRefused(never_came);
        // Set after the refusals, whose callbacks could otherwise overwrite the error.
        SetLastError(status);
        return nullptr;
    }
    const HWND hwnd = ToHwnd(answer.hwnd);
    auto window = std::make_shared<LocalWindow>();
    window->hwnd = hwnd;
    window->queue = queue;
    window->window_class = window_class;
    // The window gets its own copy of the class's procedure, so replacing it through GWL_WNDPROC
    // affects this window alone.
    window->proc = window_class->wc.lpfnWndProc;
    window->instance = instance;
    // Stored hidden, as the server was told. ShowWindow at the end then sees a real change and
    // sends WM_SHOWWINDOW.
    window->style = style & ~WS_VISIBLE;
    window->ex_style = ex_style;
    window->control_id = request.control_id;
    window->parent = child ? parent : nullptr;
    window->owner = child ? nullptr : parent;
    // Built from the request's clamped sizes, so a negative width or height gives an empty
    // rectangle and not an inverted one.
    window->rect = RECT{x, y, x + request.cx, y + request.cy};
    window->text = request.text;
    // The new bytes are zero, so GetWindowLongW on an unset slot reads 0.
    window->extra.resize(static_cast<std::size_t>(window_class->wc.cbWndExtra));
    std::vector<vsd::window::IncomingSend> never_came;
    {
        // Entering the window and ending the creation share one hold of the lock. Between two
        // holds, a message could arrive for a window that is in the table while older ones still
        // wait in the early list.
        std::lock_guard guard(system.lock);
        ++window_class->windows;
        window->z_order = ++system.last_z_order;
        system.windows.emplace(answer.hwnd, window);
        never_came = system.EndCreationLocked(window.get());
    }
    AnswerRefused(never_came);
    // The members are positional: cy comes before cx, and y before x. The style is the caller's
    // own, WS_VISIBLE included, though the window is still hidden, and the title is the caller's
    // pointer and not the stored copy.
    CREATESTRUCTW create{param,
                         instance,
                         menu,
                         parent,
                         request.cy,
                         request.cx,
                         y,
                         x,
                         static_cast<LONG>(style),
                         window_name,
                         window_class->name.c_str(),
                         ex_style};
    // The window is complete and findable by now, so its procedure may use the handle and create
    // children. A result of -1 cancels the creation, and the error is set after DestroyWindow
    // because that call can change it.
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Its first size and place, as after any change of them.
    RECT client{};
    GetClientRect(hwnd, &client);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    // The procedure may have destroyed the window during one of the messages above, so it is
    // checked again before it is shown.
    if ((style & WS_VISIBLE) && IsWindow(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto& system = WindowSystem::Get();
    const auto window = OwnWindow(hwnd);
    if (!window)
        return FALSE;
    {
        std::lock_guard guard(system.lock);
        // Only the thread that created a window may destroy it, since the steps below run its
        // procedure and empty its queue.
        if (window->queue->thread_id != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The flag is set just before ForgetTree, so a call for the same window made from its
        // WM_NCDESTROY ends here and does not start a second teardown.
        if (window->destroying)
            return TRUE;
    }
    // Owned windows go first, entirely.
    for (const auto owned : LocalWindowsWhere([hwnd](const LocalWindow& w) { return w.owner == hwnd; })) {
        DestroyWindow(owned);
    }
    // Hidden first, without WM_SHOWWINDOW, so that another window is in front before this one goes and what
    // was under it paints again.
    vsd::window::CoveredArea area(hwnd);
    bool was_visible;
    {
        std::lock_guard guard(system.lock);
        // Clearing the bit here rather than through ShowWindow is what leaves out WM_SHOWWINDOW.
        // SyncStyle then sends the stored style.
        was_visible = window->style & WS_VISIBLE;
        window->style &= ~WS_VISIBLE;
    }
    if (was_visible) {
        SyncStyle(*window, false);
        system.AnswerWaitingSends();  // its deactivation, while it still exists
        area.RepaintUncovered();
    }
    // WM_DESTROY reaches the window while its children still exist, then each child; then all are forgotten.
    SendDestroy(hwnd);
    {
        std::lock_guard guard(system.lock);
        window->destroying = true;
    }
    ForgetTree(hwnd);
    // The server has dropped the window by now, and this thread's other windows handle what was
    // sent to them meanwhile before the caller goes on.
    system.AnswerWaitingSends();
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            const auto window = WindowSystem::Get().Find(hwnd);
            if (!window)
                return FALSE;
            // This is where SetWindowTextW ends unless the window's procedure handles the message
            // itself. The text is copied before the lock is taken, and a null pointer stores an
            // empty text.
            const WString text = CopyText(reinterpret_cast<LPCWSTR>(lparam));
            {
                std::lock_guard guard(WindowSystem::Get().lock);
                window->text = text;
            }
            // The server keeps its own copy, which FindWindowW matches and which GetWindowTextW
            // reads for windows of other processes.
            if (auto* server = RequireServer()) {
                wire::SetTextRequest request{HandleValue(hwnd), text};
                server->Call(wire::Kind::kSetText, request);
            }
            return TRUE;
        }
        case WM_GETTEXT: {
            const auto window = WindowSystem::Get().Find(hwnd);
            if (!window)
                return 0;
            std::lock_guard guard(WindowSystem::Get().lock);
            // wparam is the buffer's capacity with the terminator included: "Hello" into a
            // capacity of 4 gives "Hel" and returns 3.
            return CopyOut(window->text, reinterpret_cast<LPWSTR>(lparam), static_cast<int>(wparam));
        }
        case WM_ACTIVATE: {
            // An activated window takes the keyboard focus unless one of its own windows has it.
            const HWND focus = GetFocus();
            // Only the low word of wparam holds the activation state. If an edit field inside this
            // window already has the focus, IsChild is true and the focus stays there.
            if (LOWORD(wparam) != WA_INACTIVE && focus != hwnd && (focus == nullptr || !IsChild(hwnd, focus)))
                SetFocus(hwnd);
            return 0;
        }
        case WM_CONTEXTMENU: {
            // A child's context menu is its parent's to offer, as the dialogs holding a list expect.
            const HWND parent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
            // If the parent's procedure also leaves the message to this function, it climbs one
            // more level, until a window handles it or a window without WS_CHILD returns 0.
            return parent ? SendMessageW(parent, WM_CONTEXTMENU, wparam, lparam) : 0;
        }
        case WM_GETTEXTLENGTH: {
            const auto window = WindowSystem::Get().Find(hwnd);
            if (!window)
                return 0;
            std::lock_guard guard(WindowSystem::Get().lock);
            // Counts 16-bit units without the terminator, so a caller needs a buffer one larger
            // for the whole text.
            return static_cast<LRESULT>(window->text.size());
        }
        default:
            // Messages not handled here go to the painting defaults. An empty result means those
            // do not know the message either, and the answer is 0.
            return vsd::window::DefaultPaintProc(hwnd, msg, wparam, lparam).value_or(0);
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The caller may pass a real procedure from GetWindowLongPtrW or a 32-bit token from
    // GetWindowLongW. Both must be resolved before the call, because a token is not an address
    // that can be called.
    const WNDPROC target = vsd::window::ProcedureForToken(reinterpret_cast<LONG_PTR>(proc));
    return target ? target(hwnd, msg, wparam, lparam) : 0;
}

// --- State -------------------------------------------------------------------------------------------------

BOOL IsWindow(HWND hwnd) {
    if (!hwnd)
        return FALSE;
    // The local table comes first, which spares a question to the server for this process's own
    // windows.
    if (const auto window = WindowSystem::Get().Find(hwnd))
        return TRUE;
    return vsd::window::Describe(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    // A window counts as visible only if it and all its parents up to the top-level window have
    // WS_VISIBLE: a visible button in a hidden dialog fails on the second step. Owners are not
    // looked at. The limit of 64 ends the walk if the parents form a loop, and the answer is then
    // FALSE.
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        const auto info = vsd::window::Describe(hwnd);
        if (!info || !(info->style & WS_VISIBLE))
            return FALSE;
        if (!(info->style & WS_CHILD))
            return TRUE;
        hwnd = ToHwnd(info->parent);
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    const auto info = vsd::window::Describe(hwnd);
    // Looks at the window's own bit only; a child of a disabled window still counts as enabled.
    return info && !(info->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    const auto window = OwnWindow(hwnd);
    if (!window)
        return FALSE;
    bool was_disabled;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        was_disabled = window->style & WS_DISABLED;
        // Returns what the state was, not whether the call worked. Enabling an enabled window
        // compares false with false and leaves here, so WM_ENABLE is sent only on a real change.
        if (was_disabled == !enable)
            return was_disabled;
        window->style = enable ? window->style & ~WS_DISABLED : window->style | WS_DISABLED;
    }
    SyncStyle(*window, false);
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

HWND GetParent(HWND hwnd) {
    const auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A top-level window answers with its owner, which is null when it has none. That null leaves
    // the last error alone, unlike the one for an unknown handle.
    return ToHwnd((info->style & WS_CHILD) ? info->parent : info->owner);
}

HWND GetDesktopWindow() {
    auto* server = RequireServer();
    return server ? ToHwnd(server->desktop()) : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
    const auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The pointer is optional, and on failure the caller's variable keeps its old value.
    if (process_id)
        *process_id = info->process_id;
    return info->thread_id;
}

BOOL ShowWindow(HWND hwnd, int command) {
    const auto window = OwnWindow(hwnd);
    if (!window)
        return FALSE;
    const bool show = command != SW_HIDE;
    // Other showing commands, such as SW_SHOWNA, make the window visible without asking for
    // activation.
    const bool activate = command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED ||
                          command == SW_RESTORE;
    // Built before the style changes and used after the server has the new one; keep this order,
    // as in DestroyWindow and SetWindowPos.
    vsd::window::CoveredArea area(hwnd);
    bool was_visible;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        was_visible = window->style & WS_VISIBLE;
    }
    if (was_visible != show) {
        // Sent before the bit changes, so a procedure that asks during this message still sees the
        // old state. The lock is taken only afterwards, because the procedure may need it.
        SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        std::lock_guard guard(WindowSystem::Get().lock);
        window->style = show ? window->style | WS_VISIBLE : window->style & ~WS_VISIBLE;
    }
    // SW_SHOW on a visible window changes no style but still goes to the server to activate it.
    // SW_SHOWNA on a visible window and SW_HIDE on a hidden one do nothing.
    if (was_visible != show || (show && activate)) {
        SyncStyle(*window, show && activate);
        WindowSystem::Get().AnswerWaitingSends();
    }
    if (show && !was_visible)
        vsd::window::InvalidateWhole(hwnd);
    if (!show && was_visible)
        area.RepaintUncovered();
    // The result is the earlier visibility, so FALSE is normal for the first show and does not
    // mean failure.
    return was_visible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags) {
    const auto window = OwnWindow(hwnd);
    if (!window)
        return FALSE;
    auto* server = RequireServer();
    if (!server)
        return FALSE;
    const bool redraw = !(flags & SWP_NOREDRAW);
    vsd::window::CoveredArea area(hwnd);
    RECT before{};
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        // The move comes before the resize, which counts from the new corner. With a rectangle of
        // 10,10,110,60, a move to 20,30 gives 20,30,120,80, and a size of 50 by 40 then gives
        // 20,30,70,70. With SWP_NOSIZE the old width and height are carried along.
        RECT& r = window->rect;
        before = r;
        if (!(flags & SWP_NOMOVE)) {
            const LONG w = r.right - r.left, h = r.bottom - r.top;
            r = RECT{x, y, x + w, y + h};
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, width);
            r.bottom = r.top + std::max(0, height);
        }
    }
    // HWND_TOPMOST and HWND_NOTOPMOST are markers and not windows: they set or clear WS_EX_TOPMOST
    // in the local copy, and the server gets the marker itself in insert_after.
    if (!(flags & SWP_NOZORDER) && (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST)) {
        std::lock_guard guard(WindowSystem::Get().lock);
        window->ex_style = insert_after == HWND_TOPMOST ? window->ex_style | WS_EX_TOPMOST
                                                        : window->ex_style & ~WS_EX_TOPMOST;
    }
    // A child's place among its siblings decides what of it they cover.
    const bool restack = !(flags & SWP_NOZORDER) && (window->style & WS_CHILD);
    // Has to be read before the server call, since RepaintRestacked needs the old order to compare
    // with the new one.
    const std::vector<HWND> in_front_before =
        restack ? vsd::window::SiblingsInFront(hwnd) : std::vector<HWND>{};
    wire::SetPosRequest request;
    request.hwnd = HandleValue(hwnd);
    // The handle is narrowed to 32 bits, so HWND_TOPMOST, which is -1, travels as 0xFFFFFFFF.
    request.insert_after = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(insert_after));
    request.x = x;
    request.y = y;
    request.cx = width;
    request.cy = height;
    request.flags = flags;
    if (const auto status = server->Call(wire::Kind::kSetPos, request); status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
    }
    if (restack) {
        // The new order must be learned before RepaintRestacked runs. Both are called without the
        // lock.
        vsd::window::LearnSiblingOrder(window->parent);
        if (redraw)
            vsd::window::RepaintRestacked(hwnd, in_front_before);
    }
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        bool moved = false;
        bool sized = false;
        {
            std::lock_guard guard(WindowSystem::Get().lock);
            // Compares the rectangles and not the flags: a call that passes the position and size
            // the window already has leads to no AfterPositionChanged.
            moved = window->rect.left != before.left || window->rect.top != before.top;
            sized = window->rect.right - window->rect.left != before.right - before.left ||
                    window->rect.bottom - window->rect.top != before.bottom - before.top;
        }
        if (moved || sized)
            vsd::window::AfterPositionChanged(hwnd, moved, sized, redraw);
        if (redraw)
            area.RepaintUncovered();
    }
    // Shown only after it has its new place and size, so it does not appear at the old ones first.
    // SW_SHOWNA carries SWP_NOACTIVATE over to ShowWindow.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    // Without SWP_NOACTIVATE even a plain move brings a visible top-level window to the
    // foreground; children never take this path.
    if (!(flags & SWP_NOACTIVATE) && !(window->style & WS_CHILD) && IsWindowVisible(hwnd)) {
        SetForegroundWindow(hwnd);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    // The null insert_after is not read, because SWP_NOZORDER is set. SWP_NOACTIVATE keeps a move
    // from changing the foreground.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{info->x, info->y, info->x + info->cx, info->y + info->cy};
    // Children are placed in their parent: add the parents' positions to reach the screen.
    for (int depth = 0; (info->style & WS_CHILD) && depth < 64; ++depth) {
        // A button at 5,7 sized 40 by 20, in a panel at 10,20, in a top-level window at 0,26: the
        // rectangle goes from 5,7,45,27 to 15,27,55,47 and then 15,53,55,73. The loop ends there
        // because info now describes a window without WS_CHILD.
        info = vsd::window::Describe(ToHwnd(info->parent));
        if (!info)
            break;
        rect->left += info->x;
        rect->right += info->x;
        rect->top += info->y;
        rect->bottom += info->y;
    }
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
    auto* server = RequireServer();
    // One condition covers two failures, and the error tells them apart. The window may belong to
    // any process, so OwnWindow is not used here.
    if (!server || !hwnd) {
        SetLastError(server ? ERROR_INVALID_WINDOW_HANDLE : ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    wire::HwndRequest request{HandleValue(hwnd)};
    if (const auto status = server->Call(wire::Kind::kSetForeground, request); status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
    }
    WindowSystem::Get().AnswerWaitingSends();
    return TRUE;
}

HWND GetForegroundWindow() {
    auto* server = RequireServer();
    if (!server)
        return nullptr;
    wire::EmptyRecord request;
    wire::HwndAnswer answer;
    // A failed call and an answer of 0 both come back as null.
    return server->Call(wire::Kind::kGetForeground, request, answer) == ERROR_SUCCESS ? ToHwnd(answer.hwnd)
                                                                                      : nullptr;
}

// --- Text --------------------------------------------------------------------------------------------------

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
    // A window of this process is asked by message, so a procedure that keeps its own text can
    // answer. For another process's window the buffer pointer would mean nothing there, so the
    // server's copy is read.
    if (WindowSystem::Get().Find(hwnd)) {
        // A negative capacity becomes 0; cast directly, it would turn into a huge WPARAM.
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::max(capacity, 0)),
                                             reinterpret_cast<LPARAM>(buffer)));
    }
    const auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Terminated even on failure, so a caller that ignores the result reads an empty string.
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    return CopyOut(info->text, buffer, capacity);
}

int GetWindowTextLengthW(HWND hwnd) {
    if (WindowSystem::Get().Find(hwnd))
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    const auto info = vsd::window::Describe(hwnd);
    return info ? static_cast<int>(info->text.size()) : 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!OwnWindow(hwnd))
        return FALSE;
    // Null is sent as an empty string, so a procedure that handles WM_SETTEXT gets a readable
    // pointer from here. The result is whatever that procedure returns.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

// --- Window longs and properties ---------------------------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    auto& system = WindowSystem::Get();
    const auto window = system.Find(hwnd);
    if (!window) {
        // What the server knows can be read of any window.
        const auto info = vsd::window::Describe(hwnd);
        // The cast to LONG sign-extends: a style with the top bit set, such as WS_POPUP, comes
        // back as a negative 64-bit value.
        if (info && index == GWL_STYLE)
            return static_cast<LONG>(info->style);
        if (info && index == GWL_EXSTYLE)
            return static_cast<LONG>(info->ex_style);
        if (info && index == GWL_ID)
            return static_cast<LONG>(info->control_id);
        SetLastError(info ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard guard(system.lock);
    switch (index) {
        case GWL_WNDPROC:
            // The full pointer, unlike GetWindowLongW, which returns a token for it.
            return reinterpret_cast<LONG_PTR>(window->proc);
        case GWL_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(window->instance);
        case GWL_HWNDPARENT:
            return static_cast<LONG_PTR>(
                HandleValue((window->style & WS_CHILD) ? window->parent : window->owner));
        case GWL_STYLE:
            return static_cast<LONG>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->ex_style);
        case GWL_USERDATA:
            return window->user_data;
        case GWL_ID:
            return static_cast<LONG>(window->control_id);
        default:
            // At least 4 bytes must remain from index on. With 8 extra bytes and 8-byte pointers,
            // index 0 reads 8 bytes, index 4 reads 4 and leaves the rest of value zero, and index
            // 5 fails because 5 + 4 is more than 8. The cast comes after the test for a negative
            // index, which would otherwise become a huge number.
            if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= window->extra.size()) {
                LONG_PTR value = 0;
                const std::size_t size =
                    std::min(sizeof(LONG_PTR), window->extra.size() - static_cast<std::size_t>(index));
                std::memcpy(&value, window->extra.data() + index, size);
                return value;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    auto& system = WindowSystem::Get();
    const auto window = OwnWindow(hwnd);
    if (!window)
        return 0;
    LONG_PTR previous = 0;
    bool style_changed = false;
    {
        std::lock_guard guard(system.lock);
        switch (index) {
            case GWL_WNDPROC: {
                // No procedure is no change: the window keeps the one it has.
                previous = reinterpret_cast<LONG_PTR>(window->proc);
                // Accepts a token or a real pointer, so a value from either GetWindowLongW or
                // GetWindowLongPtrW can be put back.
                if (const WNDPROC proc = vsd::window::ProcedureForToken(value))
                    window->proc = proc;
                break;
            }
            case GWL_STYLE:
                previous = static_cast<LONG>(window->style);
                // Child or not is fixed at creation.
                window->style = (static_cast<DWORD>(value) & ~WS_CHILD) | (window->style & WS_CHILD);
                style_changed = true;
                break;
            case GWL_EXSTYLE:
                previous = static_cast<LONG>(window->ex_style);
                window->ex_style = static_cast<DWORD>(value);
                style_changed = true;
                break;
            case GWL_USERDATA:
                previous = window->user_data;
                window->user_data = value;
                break;
            case GWL_ID:
                previous = static_cast<LONG>(window->control_id);
                window->control_id = static_cast<UINT>(value);
                break;
            default:
                // Negative indexes without a case above, such as GWL_HINSTANCE and GWL_HWNDPARENT,
                // also land here and fail: they can be read but not set.
                if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= window->extra.size()) {
                    const std::size_t size =
                        std::min(sizeof(LONG_PTR), window->extra.size() - static_cast<std::size_t>(index));
                    // The old bytes must be saved before the next line overwrites them. Both
                    // copies use the same size, so nothing past the end of extra is touched.
                    std::memcpy(&previous, window->extra.data() + index, size);
                    std::memcpy(window->extra.data() + index, &value, size);
                    break;
                }
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
        }
    }
    // Done after the lock is released, and only for the two style words; the other values need no
    // server call.
    if (style_changed)
        SyncStyle(*window, false);
    // A previous value of 0 looks like a failure, so success clears the last error and the caller
    // can tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    if (index == GWL_WNDPROC) {
        // A procedure's address may not fit in 32 bits, so the caller gets a token, which
        // SetWindowLongW and CallWindowProcW turn back into the procedure.
        const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, index));
        return vsd::window::TokenForProcedure(proc);
    }
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    if (index >= 0) {
        // A 32-bit write into the extra bytes touches 32 bits only.
        const LONG_PTR old = GetWindowLongPtrW(hwnd, index);
        // SetWindowLongPtrW may write 8 bytes, so the upper half is read first and written back:
        // old 0x1122334455667788 with value 0xAABBCCDD gives 0x11223344AABBCCDD. The cast through
        // an unsigned 32-bit type matters, since a value of -1 would otherwise set the upper half
        // as well.
        const auto merged =
            static_cast<LONG_PTR>((static_cast<std::uint64_t>(old) & ~std::uint64_t{0xFFFFFFFF}) |
                                  static_cast<std::uint32_t>(value));
        return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, merged));
    }
    const LONG_PTR previous = SetWindowLongPtrW(hwnd, index, value);
    if (index == GWL_WNDPROC)
        return vsd::window::TokenForProcedure(reinterpret_cast<WNDPROC>(previous));
    return static_cast<LONG>(previous);
}

namespace {

WString PropertyKey(LPCWSTR name) {
    // Atom 0xC001 becomes the key "#49153", so atoms and strings share one list, and the string
    // "#49153" names the same property as that atom.
    if (IsAtom(name))
        return u"#" + vsd::FromUtf8(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
    // The name is cut to the limit on every access, so names that differ only beyond it mean the
    // same property.
    return CopyText(name, wire::kMaxNameLength);
}

}  // namespace

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    const auto window = OwnWindow(hwnd);
    if (!window || !name)
        return FALSE;
    const WString key = PropertyKey(name);
    std::lock_guard guard(WindowSystem::Get().lock);
    for (auto& [k, v] : window->properties) {
        // Names are compared without case, so "Data" and "DATA" are one property. Setting it again
        // replaces the handle in place and keeps the first spelling; the old handle is neither
        // closed nor returned.
        if (vsd::EqualsNoCase(k, key)) {
            v = data;
            return TRUE;
        }
    }
    window->properties.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    // Find knows only this process's windows, so another process's window gives null here, just as
    // a missing property does.
    const auto window = WindowSystem::Get().Find(hwnd);
    if (!window || !name)
        return nullptr;
    const WString key = PropertyKey(name);
    std::lock_guard guard(WindowSystem::Get().lock);
    for (const auto& [k, v] : window->properties) {
        if (vsd::EqualsNoCase(k, key))
            return v;
    }
    return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    const auto window = OwnWindow(hwnd);
    if (!window || !name)
        return nullptr;
    const WString key = PropertyKey(name);
    std::lock_guard guard(WindowSystem::Get().lock);
    auto& properties = window->properties;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (vsd::EqualsNoCase(it->first, key)) {
            // Taken out before erase, which invalidates the iterator; the function returns at once
            // and does not advance it. The handle goes back to the caller and is not closed here.
            const HANDLE data = it->second;
            properties.erase(it);
            return data;
        }
    }
    return nullptr;
}

// --- Finding windows ---------------------------------------------------------------------------------------

HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
    auto* server = RequireServer();
    if (!server)
        return nullptr;
    wire::FindWindowRequest request;
    if (class_name) {
        // The flag separates a null name, which matches any class, from a name to compare.
        request.match_class = 1;
        if (IsAtom(class_name)) {
            // The guard ends with this block, before the server is called. An atom is only a
            // number of this process, so the class's name is sent instead, and an unknown atom
            // finds nothing without asking the server.
            std::lock_guard guard(WindowSystem::Get().lock);
            const auto window_class = WindowSystem::Get().FindClass(class_name);
            if (!window_class)
                return nullptr;
            request.class_name = window_class->name;
        } else {
            request.class_name = CopyText(class_name, wire::kMaxNameLength);
        }
    }
    if (window_name) {
        // With this flag an empty title is a real condition: it looks for windows without text,
        // whereas null accepts any title.
        request.match_text = 1;
        request.text = CopyText(window_name);
    }
    wire::HwndAnswer answer;
    if (const auto status = server->Call(wire::Kind::kFindWindow, request, answer); status != ERROR_SUCCESS) {
        SetLastError(status);
        return nullptr;
    }
    return ToHwnd(answer.hwnd);
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    auto* server = RequireServer();
    if (!server || !callback)
        return FALSE;
    wire::HwndRequest request{0};
    wire::ListAnswer answer;
    if (const auto status = server->Call(wire::Kind::kListWindows, request, answer);
        status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
    }
    // The list is fixed before the first callback and no lock is held, so the callback may create
    // or destroy windows. A new one is not visited, and a handle later in the list may already be
    // gone.
    for (const auto hwnd : answer.hwnds) {
        if (!callback(ToHwnd(hwnd), param))
            break;
    }
    return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name || IsAtom(name) || wcslen16(name) > wire::kMaxNameLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& system = WindowSystem::Get();
    // The lower-case key makes "MyMessage" and "MYMESSAGE" one entry, while the server is sent the
    // spelling the caller used.
    const WString key = vsd::ToLowerCase(name);
    {
        // A name seen before is answered here without the server. The block ends the lock before
        // the call below.
        std::lock_guard guard(system.lock);
        if (const auto it = system.registered_messages.find(key); it != system.registered_messages.end()) {
            return it->second;
        }
    }
    auto* server = RequireServer();
    if (!server)
        return 0;
    wire::RegisterMessageRequest request{name};
    wire::MessageAnswer answer;
    if (const auto status = server->Call(wire::Kind::kRegisterMessage, request, answer);
        status != ERROR_SUCCESS) {
        SetLastError(status);
        return 0;
    }
    // Two threads may both miss the entry and both ask the server. emplace leaves an existing
    // entry alone, so the second one to arrive changes nothing in the table.
    std::lock_guard guard(system.lock);
    system.registered_messages.emplace(key, answer.message);
    return answer.message;
}
