// The dialog manager: dialogs made from templates, their procedure's contract, the default dialog
// behaviour, keyboard navigation and the modal loop.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"
#include "platform/core/handles.h"
#include "platform/dialogs/dialog_frame.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources/resources.h"
#include "platform/window/paint.h"
#include "platform/window/window_system.h"

namespace vsd::dialogs {

using namespace vsd::controls;

namespace {

// Builds windows from parsed dialog templates, runs them modally and supplies their keyboard and
// default behaviour. CreateDialogFromTemplate makes the window, records its DialogFrame, makes the
// controls and then sends WM_INITDIALOG; from there FrameProcedure offers messages to the dialog's
// procedure first and to DefDlgProcW second. RunDialogLoop feeds queued messages through
// IsDialogMessageW, where Navigate turns key presses into focus changes or WM_COMMAND. Two locks
// guard the shared state: g_frames_lock the map of frames, the window system's lock the ended flag
// and result. Neither is held here while a window procedure runs.
std::mutex g_frames_lock;
// The map is never deleted, so a window that goes away while the process shuts down can still look
// up its frame.
std::map<HWND, std::shared_ptr<DialogFrame>>& Frames() {
    static auto* frames = new std::map<HWND, std::shared_ptr<DialogFrame>>;
    return *frames;
}

WNDPROC g_message_box_proc = nullptr;  // the "Dialog" class's own procedure, for message boxes

// Messages whose answer is the procedure's own rather than DWL_MSGRESULT.
bool AnswersDirectly(UINT message) {
    return message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

// Falls back to DefDlgProcW when the dialog's procedure returns FALSE. A window without a frame,
// such as a message box or a dialog still inside CreateWindowExW, goes to the class's former
// procedure instead, so the dialog's procedure does not see WM_CREATE.
LRESULT FrameProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The shared pointer keeps the frame alive for the whole call, even if the procedure destroys
    // the window and a nested WM_DESTROY removes the map entry.
    const auto frame = FrameOf(hwnd);
    if (!frame)
        return g_message_box_proc ? g_message_box_proc(hwnd, message, wparam, lparam)
                                  : DefWindowProcW(hwnd, message, wparam, lparam);
    INT_PTR handled = FALSE;
    if (frame->proc) {
        // Cleared first, so that a procedure which returns TRUE without setting a result answers 0
        // and not what an earlier message left there.
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT, 0);
        handled = frame->proc(hwnd, message, wparam, lparam);
    }
    LRESULT result = 0;
    // The procedure's full INT_PTR is passed on here; a brush handle sent through the 32-bit
    // DWL_MSGRESULT path would lose its upper half in a 64-bit process.
    if (handled && AnswersDirectly(message))
        result = handled;
    else if (handled)
        result = GetWindowLongW(hwnd, DWL_MSGRESULT);  // 32-bit, as SetWindowLongW wrote it
    else
        result = DefDlgProcW(hwnd, message, wparam, lparam);
    // The entry goes only after the procedure has had WM_DESTROY; later messages, WM_NCDESTROY
    // among them, find no frame.
    if (message == WM_DESTROY) {
        std::lock_guard guard(g_frames_lock);
        Frames().erase(hwnd);
    }
    return result;
}

// Runs during static initialisation. The class's old procedure must be saved before lpfnWndProc is
// overwritten, because FrameProcedure still hands it the windows without a frame.
const bool g_registered = [] {
    WNDCLASSW wc{};
    GetClassInfoW(nullptr, u"Dialog", &wc);
    g_message_box_proc = wc.lpfnWndProc;
    wc.lpfnWndProc = FrameProcedure;
    wc.cbWndExtra = std::max(wc.cbWndExtra, 32);
    wc.lpszClassName = u"Dialog";
    vsd::window::RegisterSystemClass(wc);
    return true;
}();

// True for the dialog itself and for windows nested in it at any depth. The climb stops at the
// first window without WS_CHILD, because GetParent of a popup gives its owner, and a dialog owned
// by this one is not its control.
bool IsControlOf(HWND dialog, HWND hwnd) {
    for (HWND h = hwnd; h; h = GetParent(h)) {
        if (h == dialog)
            return true;
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD))
            return false;
    }
    return false;
}

std::vector<HWND> Controls(HWND dialog) {
    return vsd::controls::ChildrenInOrder(dialog);
}

// Takes a snapshot of the controls' present state, so it is built afresh for a decision. Items go
// in one for one and in the same order, which lets callers use the navigator's index directly in
// `controls`; skipping a control here would break that.
DialogNavigator NavigatorOf(const std::vector<HWND>& controls) {
    std::vector<NavigationItem> items;
    for (const HWND control : controls) {
        NavigationItem item;
        item.id = GetDlgCtrlID(control);
        item.style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        item.dialog_code = static_cast<UINT>(SendMessageW(control, WM_GETDLGCODE, 0, 0));
        if (item.dialog_code & DLGC_RADIOBUTTON)
            item.checked = SendMessageW(control, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
        items.push_back(item);
    }
    return DialogNavigator(std::move(items));
}

int IndexOf(const std::vector<HWND>& controls, HWND hwnd) {
    // The focus may sit in a child of a control (a page of a sheet): find the control that holds it.
    for (HWND h = hwnd; h; h = GetParent(h)) {
        const auto it = std::find(controls.begin(), controls.end(), h);
        if (it != controls.end())
            return static_cast<int>(it - controls.begin());
    }
    return -1;
}

// Gives a control the focus as the dialog does: an edit control has all its text selected.
void FocusControl(HWND control) {
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, -1);
}

int DefaultId(HWND dialog) {
    const auto frame = FrameOf(dialog);
    const int own = frame ? frame->default_id : 0;
    return NavigatorOf(Controls(dialog)).DefaultId(own);
}

// Sends what a click on the button would send. The control need not exist: Escape in a dialog
// without a Cancel button can still deliver IDCANCEL, with a null lparam. Only the low 16 bits of
// the id survive.
void SendCommand(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
}

// Whether Shift is down, kept by IsDialogMessageW from the key messages that pass through it and
// read by KeyOf to tell Tab from back-tab.
thread_local bool t_shift = false;

std::optional<DialogKey> KeyOf(WPARAM key) {
    switch (key) {
        case VK_TAB:
            return t_shift ? DialogKey::kBackTab : DialogKey::kTab;
        case VK_UP:
            return DialogKey::kUp;
        case VK_DOWN:
            return DialogKey::kDown;
        case VK_LEFT:
            return DialogKey::kLeft;
        case VK_RIGHT:
            return DialogKey::kRight;
        case VK_RETURN:
            return DialogKey::kAction;
        case VK_ESCAPE:
            return DialogKey::kEscape;
        case VK_TEND:
            return DialogKey::kEnd;
        default:
            return std::nullopt;
    }
}

// The keys of the dialog: true when the navigation handled the key.
bool Navigate(HWND dialog, const MSG& msg) {
    const auto key = KeyOf(msg.wParam);
    if (!key)
        return false;
    // The keys move inside the innermost dialog that holds the focus (a page of a sheet).
    // The keys go to the window they were sent to, normally the focus.
    const HWND target = IsControlOf(dialog, msg.hwnd) ? msg.hwnd : GetFocus();
    HWND inner = dialog;
    for (HWND h = target ? GetParent(target) : nullptr; h && h != dialog; h = GetParent(h)) {
        if (FrameOf(h)) {
            inner = h;
            break;
        }
    }
    const auto controls = Controls(inner);
    const auto navigator = NavigatorOf(controls);
    const int focused = IndexOf(controls, target);
    UINT code = 0;
    if (focused >= 0) {
        // The control itself may want this very key.
        MSG copy = msg;
        code = static_cast<UINT>(SendMessageW(controls[static_cast<std::size_t>(focused)], WM_GETDLGCODE,
                                              msg.wParam, reinterpret_cast<LPARAM>(&copy)));
        // Returning false makes IsDialogMessageW translate and dispatch the key, so a control that
        // answers this way receives even Return and Escape.
        if (code & DLGC_WANTALLKEYS)
            return false;
    }
    const auto frame = FrameOf(inner);
    const DialogKeyAction action = navigator.Decide(*key, focused, frame ? frame->default_id : 0);
    switch (action.kind) {
        case DialogKeyAction::kFocus: {
            const HWND target = controls[static_cast<std::size_t>(action.item)];
            FocusControl(target);
            if (action.click)
                SendMessageW(target, BM_CLICK, 0, 0);
            return true;
        }
        case DialogKeyAction::kCommand:
            // A page without the button leaves OK and Cancel to its sheet.
            SendCommand(GetDlgItem(inner, action.id) || inner == dialog ? inner : dialog, action.id);
            return true;
        case DialogKeyAction::kNone:
            break;
    }
    // A lone tab stop keeps the focus: the tab key reaches only a control that asks for it.
    const bool tab = *key == DialogKey::kTab || *key == DialogKey::kBackTab;
    // A false result sends the key on as an ordinary message. With no focused control `code` is
    // still 0, so a Tab that leads nowhere is swallowed then too.
    return tab && !(code & DLGC_WANTTAB);
}

// An empty optional means still running or no such window, while a dialog ended with result 0
// gives a value holding 0, so callers must test the optional and not the number. The lock covers
// both the lookup and the fields read after it.
std::optional<INT_PTR> EndedResult(HWND dialog) {
    auto& system = vsd::window::WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window = system.FindLocked(dialog);
    if (window && window->dialog && window->dialog->ended)
        return window->dialog->result;
    return std::nullopt;
}

RECT TemplateRect(const DialogTemplate& dialog, const DialogUnits& units) {
    RECT rect{units.ToPixelsX(dialog.x), units.ToPixelsY(dialog.y), 0, 0};
    rect.right = rect.left + units.ToPixelsX(dialog.cx);
    rect.bottom = rect.top + units.ToPixelsY(dialog.cy);
    // A child dialog keeps its template position, which is relative to its parent. Otherwise
    // centring replaces it: 200 units with base_x 6 are 300 pixels, so on a screen 1920 wide the
    // left edge is (1920 - 300) / 2 = 810.
    if ((dialog.style & DS_CENTER) && !(dialog.style & WS_CHILD)) {
        const RECT screen = vsd::window::ScreenRect();
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        rect.left = (screen.right - width) / 2;
        rect.top = (screen.bottom - height) / 2;
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    return rect;
}

WString ClassOf(const DialogItem& item) {
    if (item.window_class.ordinal)
        return PredefinedClassName(item.window_class.ordinal);
    return item.window_class.name;
}

// A static of the template whose title is an ordinal shows that icon (SS_ICON) or bitmap (SS_BITMAP) of the
// dialog's module.
void ShowTemplateImage(HWND control, const WString& control_class, const DialogItem& item,
                       HINSTANCE instance) {
    if (!item.title.ordinal || !EqualsNoCase(control_class, u"static"))
        return;
    const DWORD type = item.style & SS_TYPEMASK;
    const LPCWSTR name = MAKEINTRESOURCEW(item.title.ordinal);
    if (type == SS_ICON) {
        if (const HANDLE icon = LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))
            SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    } else if (type == SS_BITMAP) {
        if (const HBITMAP bitmap = LoadBitmapW(instance, name))
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
}

}  // namespace

// The lock is released before the caller uses the frame, so callers may send messages meanwhile.
// g_frames_lock is not recursive: calling this while holding it would deadlock.
std::shared_ptr<DialogFrame> FrameOf(HWND dialog) {
    std::lock_guard guard(g_frames_lock);
    const auto it = Frames().find(dialog);
    return it == Frames().end() ? nullptr : it->second;
}

DialogUnits UnitsOf(HWND dialog) {
    const auto frame = FrameOf(dialog);
    return frame ? frame->units : DefaultDialogUnits();
}

DialogUnits DefaultDialogUnits() {
    // The system font's letters: 6 pixels wide on average and 13 high at 96 dpi.
    return DialogUnits{vsd::controls::ScaleToScreen(6), vsd::controls::ScaleToScreen(13)};
}

// Returns null for a bad template, a window or control that cannot be made, or a dialog destroyed
// in WM_INITDIALOG. The frame must be recorded before WM_INITDIALOG so that the message reaches
// `proc`, and the controls must exist by then so that the procedure can fill them.
HWND CreateDialogFromTemplate(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND parent,
                              DLGPROC proc, LPARAM param) {
    const ParsedTemplate parsed = ParseDialogTemplate(bytes);
    if (!parsed.dialog) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const DialogTemplate& dialog = *parsed.dialog;
    const DialogUnits units = DefaultDialogUnits();
    const RECT rect = TemplateRect(dialog, units);
    const WString window_class = dialog.window_class.empty() ? WString(u"Dialog") : dialog.window_class.name;
    // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run, so a half-built
    // dialog is not seen.
    const HWND hwnd = CreateWindowExW(dialog.ex_style, window_class.c_str(), dialog.title.c_str(),
                                      dialog.style & ~WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, parent, nullptr, instance, nullptr);
    if (!hwnd)
        return nullptr;
    auto frame = std::make_shared<DialogFrame>();
    frame->proc = proc;
    frame->units = units;
    {
        std::lock_guard guard(g_frames_lock);
        Frames()[hwnd] = frame;
    }
    {
        auto& system = vsd::window::WindowSystem::Get();
        std::lock_guard guard(system.lock);
        if (const auto window = system.FindLocked(hwnd); window && !window->dialog)
            window->dialog = std::make_unique<vsd::window::DialogState>();
    }
    for (const DialogItem& item : dialog.items) {
        const WString control_class = ClassOf(item);
        // Both edges are scaled and the size is their difference, so items that touch in dialog
        // units touch in pixels. With base_x 6, an item at x 1 with cx 1 spans pixels 2 to 3 and
        // its neighbour at x 2 starts at 3; scaling cx alone would give a width of 2 and an
        // overlap.
        const RECT at{units.ToPixelsX(item.x), units.ToPixelsY(item.y), units.ToPixelsX(item.x + item.cx),
                      units.ToPixelsY(item.y + item.cy)};
        // Points into `parsed`, which lives only until this function returns.
        void* creation =
            item.creation_data.empty() ? nullptr : const_cast<std::uint8_t*>(item.creation_data.data());
        const HWND control =
            control_class.empty()
                ? nullptr
                : CreateWindowExW(
                      item.ex_style, control_class.c_str(), item.title.name.c_str(), item.style | WS_CHILD,
                      at.left, at.top, at.right - at.left, at.bottom - at.top, hwnd,
                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), instance, creation);
        if (!control) {
            // This also destroys the controls made so far. The error is set afterwards, so that
            // the teardown cannot overwrite it.
            DestroyWindow(hwnd);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        ShowTemplateImage(control, control_class, item, instance);
    }
    const auto controls = Controls(hwnd);
    const int first = NavigatorOf(controls).FirstTabStop();
    const HWND first_control = first >= 0 ? controls[static_cast<std::size_t>(first)] : nullptr;
    // The first tab stop goes along as the suggested focus, and a nonzero answer accepts it. If
    // the procedure returns FALSE, DefDlgProcW answers 0 and the focus stays where the procedure
    // put it.
    const LRESULT focus = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_control), param);
    if (!IsWindow(hwnd))
        return nullptr;  // the procedure gave up (EndDialog and DestroyWindow in WM_INITDIALOG)
    if (focus && first_control)
        FocusControl(first_control);
    if (dialog.style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

INT_PTR DialogBoxFromTemplate(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND owner,
                              DLGPROC proc, LPARAM param) {
    return DialogBoxWithSetUp(instance, bytes, owner, proc, param, {});
}

// Returns -1 if no dialog was made, else the result of RunDialogLoop. set_up runs after
// WM_INITDIALOG, when the controls exist, and is skipped if that message already ended the dialog.
INT_PTR DialogBoxWithSetUp(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND owner, DLGPROC proc,
                           LPARAM param, const std::function<void(HWND)>& set_up) {
    const HWND dialog = CreateDialogFromTemplate(instance, bytes, owner, proc, param);
    if (!dialog)
        return -1;
    if (set_up && !EndedResult(dialog))
        set_up(dialog);
    // Only an owner that was enabled is disabled and later enabled again, so a second modal dialog
    // on the same owner does not switch it back on while the first is open.
    const bool disable_owner = owner && IsWindowEnabled(owner);
    if (disable_owner)
        EnableWindow(owner, FALSE);
    if (!EndedResult(dialog))
        ShowWindow(dialog, SW_SHOW);
    const INT_PTR result = RunDialogLoop(dialog);
    // The owner is enabled before the dialog is destroyed, because the system then activates
    // another window and passes over a disabled one.
    if (disable_owner)
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

std::span<const std::uint8_t> TemplateResource(HINSTANCE instance, LPCWSTR name) {
    const HRSRC resource = FindResourceW(instance, name, RT_DIALOG);
    const HGLOBAL data = resource ? LoadResource(instance, resource) : nullptr;
    const auto* bytes = data ? static_cast<const std::uint8_t*>(LockResource(data)) : nullptr;
    if (!bytes)
        return {};
    return {bytes, SizeofResource(instance, resource)};
}

// The ended test comes before GetMessageW, so a dialog ended in WM_INITDIALOG returns its result
// without waiting for a message. A window destroyed without being ended gives 0.
INT_PTR RunDialogLoop(HWND dialog) {
    for (;;) {
        if (const auto ended = EndedResult(dialog))
            return *ended;
        if (!IsWindow(dialog))
            return 0;
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT, which is posted again with its exit code so that the
        // loop outside this one sees it too.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return 0;
        }
        // FALSE means the message is for a window outside the dialog. It still has to be
        // dispatched here, or the thread's other windows would stop painting.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace vsd::dialogs

using vsd::dialogs::FrameOf;

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    const auto bytes = vsd::dialogs::TemplateResource(instance, name);
    if (bytes.empty())
        return nullptr;
    return vsd::dialogs::CreateDialogFromTemplate(instance, bytes, parent, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    const auto bytes = vsd::dialogs::TemplateResource(instance, name);
    if (bytes.empty())
        return -1;
    return vsd::dialogs::DialogBoxFromTemplate(instance, bytes, owner, proc, param);
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    using namespace vsd::dialogs;
    using namespace vsd::controls;
    const auto frame = FrameOf(dialog);
    switch (message) {
        case WM_CLOSE:
            // Closing becomes Cancel, and DefWindowProcW, which would destroy the window, is not
            // called: the procedure decides how to end.
            SendCommand(dialog, IDCANCEL);
            return 0;
        case DM_GETDEFID: {
            const int id = DefaultId(dialog);
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(id), DC_HASDEFID));
        }
        case DM_SETDEFID:
            if (frame)
                frame->default_id = static_cast<int>(wparam);
            return TRUE;
        case WM_NEXTDLGCTL: {
            // With a nonzero lparam, wparam is the window to focus. Otherwise it is a direction,
            // nonzero for the previous tab stop, counted from the current focus.
            const HWND target = lparam ? reinterpret_cast<HWND>(wparam)
                                       : GetNextDlgTabItem(dialog, GetFocus(), wparam != 0 ? TRUE : FALSE);
            if (target)
                FocusControl(target);
            return 0;
        }
        case WM_ACTIVATE:
            if (frame && LOWORD(wparam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus && IsControlOf(dialog, focus))
                    frame->saved_focus = focus;
            } else if (frame && frame->saved_focus && IsWindow(frame->saved_focus)) {
                // Plain SetFocus, unlike FocusControl, leaves the selection in an edit control as
                // it was. IsWindow covers a control destroyed in the meantime.
                SetFocus(frame->saved_focus);
            }
            return 0;
        // The dialog passes the focus on to a control: the saved one if it still exists, else the
        // first tab stop. With neither it keeps the focus itself.
        case WM_SETFOCUS: {
            HWND target =
                frame && frame->saved_focus && IsWindow(frame->saved_focus) ? frame->saved_focus : nullptr;
            if (!target)
                target = GetNextDlgTabItem(dialog, nullptr, FALSE);
            if (target)
                FocusControl(target);
            return 0;
        }
        case WM_ERASEBKGND: {
            // The ground is the brush the dialog's procedure answers for WM_CTLCOLORDLG, else the window
            // colour: what stood there before (a page shown before this one) goes.
            const auto dc = reinterpret_cast<HDC>(wparam);
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessageW(dialog, WM_CTLCOLORDLG, wparam, reinterpret_cast<LPARAM>(dialog)));
            if (!brush)
                brush = GetSysColorBrush(COLOR_WINDOW);
            RECT client{};
            GetClientRect(dialog, &client);
            FillRect(dc, &client, brush);
            return TRUE;
        }
        case WM_COMMAND:
        case WM_INITDIALOG:
            return 0;
        default:
            return DefWindowProcW(dialog, message, wparam, lparam);
    }
}

// FALSE tells the caller to dispatch the message itself. TRUE means it was dealt with, by
// navigation or by the dispatch below, and must not be dispatched again.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
    if (!dialog || !msg || !(msg->hwnd == dialog || vsd::dialogs::IsControlOf(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
        if (msg->wParam == VK_SHIFT)
            vsd::dialogs::t_shift = msg->message == WM_KEYDOWN;
    }
    if (msg->message == WM_KEYDOWN && vsd::dialogs::Navigate(dialog, *msg))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// `control` may be null or a window inside a control. Without a starting point, a forward search
// gives the first tab stop.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const auto controls = vsd::dialogs::Controls(dialog);
    const auto navigator = vsd::dialogs::NavigatorOf(controls);
    const int from = vsd::dialogs::IndexOf(controls, control);
    const int next =
        from < 0 && !previous ? navigator.FirstTabStop() : navigator.NextTabStop(from, previous != FALSE);
    return next >= 0 ? controls[static_cast<std::size_t>(next)] : nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    const auto controls = vsd::dialogs::Controls(dialog);
    const int from = vsd::dialogs::IndexOf(controls, control);
    if (from < 0)
        return nullptr;
    const int next = vsd::dialogs::NavigatorOf(controls).NextInGroup(from, previous != FALSE);
    return controls[static_cast<std::size_t>(next)];
}

int GetDlgCtrlID(HWND control) {
    return GetWindowLongW(control, GWL_ID);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wparam, lparam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    const HWND control = GetDlgItem(dialog, id);
    if (!control) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SetWindowTextW(control, text);
}

// Accepts leading spaces, a minus sign if is_signed, then digits to the end. Anything else, or a
// value out of range, gives 0 with *translated FALSE, so only that flag tells a failure from a
// real 0. Signed "-5" is returned as 0xFFFFFFFB.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    WCHAR buffer[32];
    if (translated)
        *translated = FALSE;
    if (!GetDlgItemTextW(dialog, id, buffer, 32))
        return 0;
    const WCHAR* p = buffer;
    while (*p == u' ')
        ++p;
    bool negative = false;
    if (is_signed && *p == u'-') {
        negative = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9')
        return 0;
    long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        // Tested after each digit, so the long long cannot overflow however many digits follow.
        if (value > 0xFFFFFFFFLL)
            return 0;
    }
    // The negative limit is one larger: "-2147483648" passes as signed, "2147483648" only as
    // unsigned.
    if (*p != 0 || (is_signed && value > (negative ? 0x80000000LL : 0x7FFFFFFFLL)))
        return 0;
    if (translated)
        *translated = TRUE;
    return static_cast<UINT>(negative ? -value : value);
}

// The cast picks the reading of the same bits: 0xFFFFFFFF is written as "-1" if is_signed, else as
// "4294967295".
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    const std::string digits = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextW(dialog, id, vsd::FromUtf8(digits).c_str());
}

// Edges are scaled, not sizes, as for template items: with base_x 6, left 4 and right 54 become 6
// and 81.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!rect || !IsWindow(dialog))
        return FALSE;
    const auto units = vsd::dialogs::UnitsOf(dialog);
    *rect = {units.ToPixelsX(rect->left), units.ToPixelsY(rect->top), units.ToPixelsX(rect->right),
             units.ToPixelsY(rect->bottom)};
    return TRUE;
}
