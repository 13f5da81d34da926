// The part of the window system that lives in each process: its classes, its windows with their procedures,
// user data and properties, and one message queue per thread that uses windows.
//
// One lock guards all of it. Window procedures, timer callbacks and server calls always run without the
// lock: a procedure may call back into any window function, and the connection's reader thread takes the
// lock to hand over what arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/text.h"
#include "platform/window/paint_state.h"
#include "platform/window/protocol.h"
#include "platform/window/window.h"

namespace vsd::window {

using Clock = std::chrono::steady_clock;

inline std::uint32_t HandleValue(HWND hwnd) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
}
inline HWND ToHwnd(std::uint32_t value) {
    return reinterpret_cast<HWND>(std::uintptr_t{value});
}

struct WindowClass {
    WString name;
    ATOM atom = 0;
    WNDCLASSW wc{};                   // lpszClassName points into name
    std::vector<std::uint8_t> extra;  // cbClsExtra bytes
    bool system = false;
    int windows = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse_ms = 0;
    TIMERPROC callback = nullptr;
    Clock::time_point due;
};

// A message sent to a window of this thread from another thread or process, waiting to be answered.
struct IncomingSend {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    bool from_other_process = false;
    bool has_copy_data = false;
    ULONG_PTR copy_tag = 0;
    std::vector<std::uint8_t> copy_data;
    std::function<void(bool delivered, LRESULT result)> answer;  // empty for a notification
};

// An outgoing send of this thread, answered by another thread or process.
struct OutgoingSend {
    bool done = false;
    bool delivered = false;
    LRESULT result = 0;
};

// How many posted messages one thread's queue holds: a post to a full queue fails with ERROR_NOT_ENOUGH_QUOTA
// in this process, and what other processes post to it meanwhile is dropped (the reader thread takes their
// posts off the socket whether or not the thread reads its queue, so the server's limits per sender cannot
// see a busy thread).
inline constexpr std::size_t kMaxPostedMessages = 10000;

struct ThreadQueue {
    DWORD thread_id = 0;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<IncomingSend> sent;
    bool quit = false;
    int quit_code = 0;
    std::vector<Timer> timers;
    HWND focus = nullptr;  // the window of this thread that takes the keys
    UINT_PTR next_thread_timer = 0x7F00;
    // QS_* kinds that arrived since GetQueueStatus, GetMessageW or PeekMessageW last looked.
    UINT arrived = 0;
};

// A modal dialog's state: EndDialog may come from any thread.
struct DialogState {
    bool ended = false;
    INT_PTR result = 0;
    std::vector<int> buttons;  // the ids that end a message box
};

struct LocalWindow {
    HWND hwnd = nullptr;
    std::shared_ptr<ThreadQueue> queue;  // of the thread that created it
    std::shared_ptr<WindowClass> window_class;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    UINT control_id = 0;
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
    RECT rect{};            // relative to the parent
    WString text;
    LONG_PTR user_data = 0;
    std::vector<std::uint8_t> extra;  // cbWndExtra bytes
    std::vector<std::pair<WString, HANDLE>> properties;
    std::unique_ptr<DialogState> dialog;
    std::shared_ptr<PaintState> paint;  // made on first invalidation or DC
    // The place among its siblings as the server keeps it: a smaller value is nearer the front. A new
    // child goes to the back.
    std::int64_t z_order = 0;
    bool destroying = false;
};

class WindowSystem {
  public:
    static WindowSystem& Get();

    std::mutex lock;

    // Classes.
    std::shared_ptr<WindowClass> FindClass(LPCWSTR name_or_atom);  // caller holds the lock
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM next_atom = 0xC000;

    // Windows of this process.
    std::shared_ptr<LocalWindow> Find(HWND hwnd);  // takes the lock
    std::shared_ptr<LocalWindow> FindLocked(HWND hwnd);
    std::unordered_map<std::uint32_t, std::shared_ptr<LocalWindow>> windows;
    std::int64_t last_z_order = 0;  // the last z_order given out
    // A window is known to the server (and so to every thread's EnumWindows and FindWindow) a moment before
    // it is entered above: posts and sends that come for it through the server meanwhile wait here, and are
    // handed to it once it is entered. The caller holds the lock for both, and answers the sends that End
    // gives back (for windows that never came) once it has let the lock go.
    void BeginCreationLocked() { ++creations_; }
    [[nodiscard]] std::vector<IncomingSend> EndCreationLocked(const LocalWindow* entered);

    // Queues.
    std::shared_ptr<ThreadQueue> CurrentQueue();                  // created on first use
    std::shared_ptr<ThreadQueue> QueueOfThread(DWORD thread_id);  // caller holds the lock
    // False, posting nothing, when the queue holds kMaxPostedMessages.
    bool PostLocked(ThreadQueue& queue, const MSG& msg);

    // What the server delivers (the reader thread).
    void Deliver(wire::DeliverRecord& deliver);

    // Retrieval: answers incoming sends first, then returns a posted message, WM_QUIT or a due WM_TIMER.
    // kGet waits for one; kPeek does not wait; kWait (WaitMessage) also returns, with false, once it has
    // answered a sent message.
    enum class Retrieve { kGet, kPeek, kWait };
    bool NextMessage(MSG* msg, HWND filter, UINT filter_min, UINT filter_max, bool remove, Retrieve mode);
    // Sends: to a window of this thread directly, else through its queue or the server. Waits up to
    // timeout_ms, answering the messages sent to this thread meanwhile. nullopt with the last error set when
    // not answered.
    std::optional<LRESULT> SendAndWait(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                       DWORD timeout_ms);
    // Answers what was sent to this thread so far, without waiting: after a call that changed the foreground,
    // this thread's windows have heard of it when the call returns.
    void AnswerWaitingSends();
    // Calls the window's current procedure on this thread.
    LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    // The description of any window of the device, from this process or from the server.
    std::optional<wire::WindowInfo> Describe(HWND hwnd);

    // The kinds of messages (QS_*) waiting in the queue now; caller holds the lock.
    UINT WaitingKinds(const ThreadQueue& queue);

    // The window that has the mouse capture (of this process), and nothing when none has it.
    HWND capture = nullptr;

    std::unordered_map<std::uint32_t, std::weak_ptr<ThreadQueue>> queues;
    std::unordered_map<WString, UINT> registered_messages;  // by lower-case name

  private:
    WindowSystem();
    void AnswerIncoming(std::unique_lock<std::mutex>& guard, ThreadQueue& queue);

    static constexpr std::size_t kMaxEarlyPosts = 1024;
    int creations_ = 0;  // windows being created by this process's threads
    std::vector<MSG> early_posts_;
    std::vector<IncomingSend> early_sends_;
};

std::optional<wire::WindowInfo> Describe(HWND hwnd);

// The children of parent changed places in the server's z-order: this process's windows among them learn
// their new order. Without the lock.
void LearnSiblingOrder(HWND parent);

// The server connection, or null with ERROR_DEVICE_NOT_CONNECTED.
class ServerConnection* Server();

// The screen: the desktop window's size.
RECT ScreenRect();

// Messages whose parameters are pointers in this process: they cannot come from another process.
bool CarriesPointer(UINT message);

// Runs a modal dialog's loop on its thread until EndDialog; returns the dialog's result.
INT_PTR RunModalLoop(HWND dialog);

// Text the window functions keep: a copy of at most limit characters (empty for null).
WString CopyText(LPCWSTR text, std::size_t limit = wire::kMaxTextLength);
// Copies text into a caller's buffer: cut to capacity - 1 and terminated; returns the characters copied.
int CopyOut(const WString& text, LPWSTR buffer, int capacity);
// A class or property name given as an atom (MAKEINTATOM) rather than a string.
inline bool IsAtom(LPCWSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF;
}

// The QS_* kind of one message.
UINT KindOfMessage(UINT message);

// The property of a top-level window naming the window that takes its soft keys (its menu bar).
inline constexpr const char16_t* kSoftKeysProperty = u"VsdSoftKeys";

// The system's own classes that the layers above implement ("static", "button", "edit", the common
// controls): registered, or their procedure replaced, when the library that holds them is loaded.
void RegisterSystemClass(const WNDCLASSW& wc);

// Window procedure tokens: the 32-bit stand-ins of procedures for GetWindowLongW(GWL_WNDPROC).
LONG TokenForProcedure(WNDPROC proc);
WNDPROC ProcedureForToken(LONG_PTR value);

}  // namespace vsd::window
