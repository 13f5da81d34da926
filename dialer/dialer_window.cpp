/*
 * Runs the dialer's window from the first prompt to the placed call. WM_CREATE tells the media
 * player and the audio manager that listening starts and builds the screen; a short timer then has
 * Start create the recognition worker. The worker shares state_ with the window and reports
 * through MSG_WORKER, which OnWorker turns into a message box, the settings program or a close.
 * OnClose, reached through WM_CLOSE, stops the worker, gives up the engine and the audio, and only
 * then dials the number held in state_.
 */
#include "dialer/dialer_window.h"

#include <utility>

#include "common/device_state.h"
#include "common/start_program.h"
#include "common/sync_service.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "dialer/message_box.h"
#include "dialer/phone_actions.h"
#include "dialer/recognition_worker.h"
#include "platform/audio/mmsystem.h"
#include "platform/controls/controls.h"
#include "platform/fs/system.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/sync/sync.h"
#include "platform/window/paint.h"

namespace vsd::dialer {
namespace {

constexpr UINT_PTR kTimerStart = 5;
constexpr UINT_PTR kTimerClose = 3;
constexpr UINT kStartMs = 10;
constexpr UINT kCloseMs = 500;
constexpr UINT kPluginTimeoutMs = 3000;
constexpr UINT kAudioManagerTimeoutMs = 1000;
constexpr DWORD kBeepGapMs = 60;
constexpr DWORD kAbortPauseMs = 100;
constexpr DWORD kWorkerJoinMs = 2000;
constexpr DWORD kAfterReleaseMs = 50;
constexpr DWORD kBeforeCallMs = 100;
constexpr UINT kAudioDriverPath = 1025;  // the handset maker's audio driver: lParam 0 gives the path up
constexpr DWORD_PTR kAudioPathBack = 0xFFFF;

// waveOutMessage takes a device id in place of an open handle; this is id 0, so no output has to
// be opened first.
HWAVEOUT FirstWaveOut() {
    return reinterpret_cast<HWAVEOUT>(std::uintptr_t{0});
}

// The phone's wait cursor while an object of this lives.
class WaitCursor {
  public:
    // SetCursor returns the cursor it replaces, which the destructor puts back on every way out of
    // the scope.
    WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HCURSOR previous_;
};

}  // namespace

bool DialerWindow::Register(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kDialerWindowClass;
    return RegisterClassW(&wc) != 0;
}

bool DialerWindow::Create(int show_command) {
    // The text file has to be set before the first Text call, which is the title just below.
    state_.OpenTexts(ModuleFolder() + u"\\Halvo_COM.ini");
    WString title = state_.Text(u"VoiceSpeedDial", kTargetCapacity);
    if (title.empty())
        title = u"Voice Speed Dial";
    // WM_CREATE is handled inside this call, so OnCreate has finished when it returns; its -1
    // makes the handle null. The last argument hands this object to Procedure.
    const HWND hwnd =
        CreateWindowExW(0, kDialerWindowClass, title.c_str(), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, state_.instance, this);
    if (hwnd == nullptr)
        return false;
    ShowWindow(hwnd, show_command);
    UpdateWindow(hwnd);
    return true;
}

LRESULT DialerWindow::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Until WM_CREATE stores the object in the window's user data, self is null and messages go to
    // DefWindowProcW.
    auto* self = reinterpret_cast<DialerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_CREATE) {
        self = static_cast<DialerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
        self->state_.window = hwnd;
    }
    return self != nullptr ? self->Handle(message, wparam, lparam)
                           : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT DialerWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // A registered message's number is known only at run time, so it cannot be a case label. The
    // second test keeps an unset number, 0, from matching message 0.
    if (message == state_.recognition_message && message != 0)
        return DefWindowProcW(hwnd_, message, wparam, lparam);
    switch (message) {
        case WM_CREATE:
            return OnCreate();
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 0;
        case WM_TIMER:
            OnTimer(wparam);
            return 0;
        case MSG_CAPTURE_TICK:
            OnCaptureTick();
            return 0;
        case MSG_PLAY_PROGRESS:
            OnPlayProgress(wparam, lparam);
            return 0;
        case MSG_WORKER:
            // Outcomes can be negative, such as -3 for kNoTagTrained; the casts bring the sign
            // back from the unsigned wParam.
            OnWorker(static_cast<int>(static_cast<LPARAM>(wparam)));
            return 0;
        case WM_KEYDOWN:
            OnKeyDown(wparam);
            return 0;
        case WM_KEYUP:
            OnKeyUp(wparam);
            return 0;
        case WM_COMMAND:
            return OnCommand(wparam, lparam);
        case WM_ACTIVATE:
            OnActivate(wparam, lparam);
            return 0;
        case WM_SETTINGCHANGE:
            SHHandleWMSettingChange(hwnd_, wparam, lparam, &activate_info_);
            return 0;
        case WM_HELP:
            OnHelp();
            return TRUE;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

LRESULT DialerWindow::OnCreate() {
    activate_info_ = {};
    activate_info_.cbSize = 12;
    TellOthersListeningStarts();
    SipShowIM(SIPF_OFF);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!PrepareWindow())
        return -1;
    // The timer's message waits for the message loop, so Create can show and paint the window
    // before Start spends time on the engine.
    SetTimer(hwnd_, kTimerStart, kStartMs, nullptr);
    return 0;
}

// The media player pauses; the platform's audio manager hears that listening starts.
void DialerWindow::TellOthersListeningStarts() {
    // Both windows are told with a time limit, so a program that hangs holds the start up for 3
    // seconds or 1 second and not for good. The handles stay in state_ for OnClose, which tells
    // the same windows that listening is over.
    DWORD_PTR answer = 0;
    state_.player_plugin = FindWindowW(kPluginWindowClass, nullptr);
    if (state_.player_plugin != nullptr)
        SendMessageTimeoutW(state_.player_plugin, WM_COMMAND, kPluginVoiceDialStart, 0, SMTO_NORMAL,
                            kPluginTimeoutMs, &answer);
    state_.audio_manager = FindWindowW(kAudioManagerWindowClass, nullptr);
    if (state_.audio_manager == nullptr)
        state_.audio_manager = FindWindowW(u"AUDIO_MANAGER_ENG", nullptr);
    if (state_.audio_manager != nullptr)
        SendMessageTimeoutW(state_.audio_manager, state_.recognition_message, kVoiceRecognitionStart, 0,
                            SMTO_NORMAL, kAudioManagerTimeoutMs, &answer);
}

bool DialerWindow::PrepareWindow() {
    if (const HDC screen = GetDC(nullptr); screen != nullptr) {
        layout_ = DialerLayout(GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    pocket_pc_ = IsPocketPcPlatform();
    // The client area still includes the strip the menu bar will take, so the first layout keeps
    // that room free. Once MoveWindow below has shortened the window, OnSize lays it out again
    // with padding 0.
    const int padding = layout_.MenuPadding(pocket_pc_);

    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    RECT client{};
    GetClientRect(hwnd_, &client);
    text_rect_ = layout_.TextRect(client, padding);
    const RECT bar = layout_.ProgressRect(client, padding);
    state_.progress_bar =
        CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, bar.left, bar.top,
                        bar.right - bar.left, bar.bottom - bar.top, hwnd_, nullptr, state_.instance, nullptr);
    // One step for each captured block, 50 in all, the same limit at which ProgressTracker stops
    // asking for steps.
    SendMessageW(state_.progress_bar, PBM_SETRANGE32, 0, ProgressTracker::kCaptureSteps);
    SendMessageW(state_.progress_bar, PBM_SETSTEP, 1, 0);

    SHMENUBARINFO menu{};
    menu.cbSize = sizeof menu;
    menu.hwndParent = hwnd_;
    menu.dwFlags = SHCMBF_HMENU;
    menu.nToolBarId = kDialerMenu;
    menu.hInstRes = state_.instance;
    if (!SHCreateMenuBar(&menu))
        return false;
    RECT window{}, bar_window{};
    GetWindowRect(hwnd_, &window);
    GetWindowRect(menu.hwndMB, &bar_window);
    // The window gives up the menu bar's height: with a window 294 high and a bar of 26 it becomes
    // 268 high, at the same place and width.
    MoveWindow(hwnd_, window.left, window.top, window.right - window.left,
               window.bottom - window.top - (bar_window.bottom - bar_window.top), FALSE);
    for (const auto& [command, key] :
         {std::pair{kCommandCancel, u"Cancel"}, std::pair{kCommandSettings, u"IDS_SETTING"}}) {
        // The caption must live until SendMessageW returns, because the button structure only
        // points at its characters.
        WString caption = state_.Text(key);
        TBBUTTONINFOW button{};
        button.cbSize = sizeof button;
        button.dwMask = TBIF_TEXT;
        button.pszText = caption.data();
        SendMessageW(menu.hwndMB, TB_SETBUTTONINFO, command, reinterpret_cast<LPARAM>(&button));
    }

    // The sync service runs and is asked to do its pending initialisation now.
    EnsureSyncService(ModuleFolder().c_str());
    // The text is stored before the repaint is forced, since OnPaint draws whatever display_text
    // holds at that moment.
    state_.set_display_text(state_.Text(u"SpeekAfterBeep", kDisplayTextCapacity));
    InvalidateRect(hwnd_, &text_rect_, FALSE);
    UpdateWindow(hwnd_);
    return true;
}

void DialerWindow::Layout(int padding) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    text_rect_ = layout_.TextRect(client, padding);
    if (state_.progress_bar != nullptr) {
        const RECT bar = layout_.ProgressRect(client, padding);
        MoveWindow(state_.progress_bar, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top, TRUE);
    }
}

void DialerWindow::OnSize() {
    Layout(0);
}

void DialerWindow::OnPaint() {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd_, &paint);
    RECT client{};
    GetClientRect(hwnd_, &client);

    // Read at each paint, so a changed setting shows with the next repaint.
    const bool dark = ReadSpeechNumber(u"BlackBackground", 0) == 1;
    const PictureChoice choice =
        ChoosePicture(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), dark);
    UniqueGdiObject<> picture(SHLoadImageResource(state_.instance, choice.id));
    // If the dark picture does not load, the light one of the same shape is tried. The text is
    // white over a picture and black when neither could be loaded.
    if (!picture && choice.fallback)
        picture.Reset(SHLoadImageResource(state_.instance, *choice.fallback));
    if (picture) {
        BITMAP size{};
        GetObjectW(picture.get(), sizeof size, &size);
        const UniqueDc source(CreateCompatibleDC(dc));
        const HGDIOBJ old = SelectObject(source.get(), picture.get());
        StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, source.get(), 0, 0,
                   size.bmWidth, size.bmHeight, SRCCOPY);
        // The picture has to leave the memory DC before it is deleted, as GDI does not delete a
        // bitmap that is still selected. The font below is taken out of its DC for the same
        // reason.
        SelectObject(source.get(), old);
    }

    LOGFONTW look{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof look, &look);
    // Scales the system font's height by 14/12 in whole numbers: 16 becomes 224 / 12 = 18. A
    // negative height keeps its sign and so its meaning.
    look.lfHeight = look.lfHeight * 14 / 12;
    look.lfWeight = FW_SEMIBOLD;
    const UniqueGdiObject<> font(CreateFontIndirectW(&look));
    const HGDIOBJ old_font = SelectObject(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, picture ? RGB(255, 255, 255) : RGB(0, 0, 0));
    WString text = state_.display_text();
    DrawTextW(dc, text.c_str(), -1, &text_rect_, DT_WORDBREAK);
    SelectObject(dc, old_font);
    EndPaint(hwnd_, &paint);
}

void DialerWindow::OnTimer(UINT_PTR id) {
    // Windows timers repeat until killed. Killing the timer before the work makes each one act
    // once, even when Start takes longer than its 10 ms interval.
    KillTimer(hwnd_, id);
    switch (id) {
        case kTimerStart:
            Start();
            break;
        case kTimerRepaintText:
            InvalidateRect(hwnd_, &text_rect_, FALSE);
            UpdateWindow(hwnd_);
            break;
        case kTimerClose:
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

void DialerWindow::DoubleBeep() {
    state_.engine().AlertBeep(1);
    Sleep(kBeepGapMs);
    state_.engine().AlertBeep(1);
}

// Start: with the engine (if it can be had) the worker listens, unless the phone is in a call.
void DialerWindow::Start() {
    state_.engine().EnsureEngine();  // without an engine the worker ends at once
    // During a call no worker is created: the dialer beeps twice and closes, and a locked device
    // gets no message box.
    if (IsPhoneBusy()) {
        DoubleBeep();
        if (!IsDeviceLocked(pocket_pc_))
            ShowMessage(u"PhoneBusy");
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return;
    }
    SendMessageW(state_.progress_bar, PBM_SETPOS, 0, 0);
    // The worker gets a pointer to state_ and no copy, so this object has to outlive the thread.
    state_.worker.Reset(CreateThread(nullptr, 0, RecognitionWorker, &state_, 0, nullptr));
}

void DialerWindow::ShowMessage(const WCHAR* text_key) {
    ShowSelfClosingMessage(hwnd_, state_.Text(text_key), state_.Text(u"VoiceSpeedDial", kTargetCapacity));
}

void DialerWindow::OnCaptureTick() {
    if (progress_.OnCaptureTick())
        SendMessageW(state_.progress_bar, PBM_STEPIT, 0, 0);
}

void DialerWindow::OnPlayProgress(WPARAM total, LPARAM done) {
    // With done 0 and total 80 the range changes from the capture's 0 to 50 into 0 to 80 and the
    // bar goes back to 0; a later done 40 only moves the position.
    const ProgressTracker::PlayUpdate update = progress_.OnPlayProgress(total, done);
    if (update.range)
        SendMessageW(state_.progress_bar, PBM_SETRANGE32, 0, *update.range);
    if (update.position)
        SendMessageW(state_.progress_bar, PBM_SETPOS, static_cast<WPARAM>(*update.position), 0);
}

void DialerWindow::OnWorker(int result) {
    // The abort flag set by StopWorker matters here: outcome -2 normally shows the
    // "PhoneNumberNotFound" box, but after an abort or on a locked device it just closes.
    const OutcomeDecision decision = DecideOutcome(result, state_.abort.load(), IsDeviceLocked(pocket_pc_));
    switch (decision.action) {
        case OutcomeAction::kCloseSoon:
            // This path returns without the WM_CLOSE below; OnTimer posts it 500 ms later, and the
            // dial text stays on the screen until then.
            SetTimer(hwnd_, kTimerClose, kCloseMs, nullptr);
            return;
        case OutcomeAction::kLaunchSettings: {
            const WaitCursor busy;
            LaunchSettings();
            break;
        }
        case OutcomeAction::kExplainAndClose:
            ShowMessage(decision.message_key);
            break;
        case OutcomeAction::kClose:
            break;
    }
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void DialerWindow::OnKeyDown(WPARAM key) {
    // Ctrl+Q arrives as separate key messages, so the Ctrl state is kept between them and cleared
    // in OnKeyUp.
    if (key == VK_CONTROL)
        control_down_ = true;
    else if (key == 'Q' && control_down_)
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void DialerWindow::OnKeyUp(WPARAM key) {
    if (key == VK_CONTROL)
        control_down_ = false;
    else if (key == VK_F4)
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

LRESULT DialerWindow::OnCommand(WPARAM wparam, LPARAM lparam) {
    switch (LOWORD(wparam)) {
        case kCommandCancel:
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return 0;
        case kCommandSettings: {
            const WaitCursor busy;
            // The worker is stopped first, so the dialer is no longer listening when the settings
            // program starts. OnClose calls StopWorker again, which finds no handle and returns at
            // once.
            StopWorker();
            LaunchSettings();
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd_, WM_COMMAND, wparam, lparam);
    }
}

// The dialer gives up when another program takes the screen.
void DialerWindow::OnActivate(WPARAM wparam, LPARAM lparam) {
    SHHandleWMActivate(hwnd_, wparam, lparam, &activate_info_, FALSE);
    if (LOWORD(wparam) != WA_INACTIVE) {
        // Being active takes the audio path back, the counterpart of the 0 that OnClose sends
        // before a call.
        waveOutMessage(FirstWaveOut(), kAudioDriverPath, 0, kAudioPathBack);
        return;
    }
    const HWND front = GetForegroundWindow();
    WCHAR front_class[32] = {};
    if (front != nullptr)
        GetClassNameW(front, front_class, 32);
    // The dialer stays open when the front window is itself, has the dialer as its parent or is of
    // class "Worker". With no front window the class name is empty, so the dialer closes; the null
    // test also keeps GetParent from being called without a window.
    if (front != hwnd_ && (front == nullptr || GetParent(front) != hwnd_) &&
        CompareNoCase(front_class, u"Worker") != 0)
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void DialerWindow::OnHelp() {
    WCHAR windows[MAX_PATH] = {};
    // Without the Windows folder or the help page nothing is started, yet WM_HELP is still
    // answered with TRUE.
    if (!SHGetSpecialFolderPath(hwnd_, windows, CSIDL_WINDOWS, FALSE))
        return;
    const WString page = WString(windows) + u"\\VSD.htm";
    if (!FileExists(page.c_str()))
        return;
    // The help viewer lives in the Windows folder, where the phone looks for a program named without one.
    const WString viewer = WString(windows) + u"\\peghelp.exe";
    WString command_line = page + u"#using";
    StartProgram(viewer.c_str(), command_line.c_str());
}

void DialerWindow::StopWorker() {
    if (!state_.worker)
        return;
    // The flag is set before the engine's Abort, so a worker whose engine call returns because of
    // it already finds the flag set.
    state_.abort.store(true);
    if (IVoiceTagEngine* engine = state_.engine().engine(); engine != nullptr)
        engine->Abort();
    Sleep(kAbortPauseMs);
    // The wait is bounded: together with the pause it holds the window up for at most about 2.1
    // seconds.
    WaitForSingleObject(state_.worker.get(), kWorkerJoinMs);
    state_.worker.Reset();
}

void DialerWindow::OnClose() {
    // WM_CLOSE can come more than once, for example from OnWorker and from OnActivate when the
    // settings program takes the screen. The exchange lets the steps below run for the first one
    // only.
    if (std::exchange(closing_, true))
        return;
    StopWorker();
    // Without an engine the release event is opened by name and set directly. OpenEventW creates
    // nothing, so when no such event exists the step is skipped.
    if (state_.engine().engine() != nullptr) {
        state_.engine().SignalAudioReleased();
    } else if (const UniqueHandle released(OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventVoiceRelease));
               released) {
        SetEvent(released.get());
    }
    Sleep(kAfterReleaseMs);
    if (ReadSpeechNumber(u"AudioPathIsBlueTooth", 0) == 1) {
        RegistryKey speech;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_ALL_ACCESS,
                          speech.Receive()) == ERROR_SUCCESS) {
            const DWORD off = 0;
            RegSetValueExW(speech.get(), u"AudioPathIsBlueTooth", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&off), sizeof off);
            // Writes the change to storage now, without waiting for the system to do it later.
            RegFlushKey(speech.get());
        }
    }
    // Released only after StopWorker, because the worker uses the same engine.
    state_.engine().ReleaseEngine();

    // Read after StopWorker has waited for the thread that fills it. An empty number means there
    // is no call to place, and the audio path is then not given up either.
    const WString number = state_.target_number();
    const bool call_due = !number.empty();
    if (call_due) {
        waveOutMessage(FirstWaveOut(), kAudioDriverPath, 0, 0);
        Sleep(kBeforeCallMs);
    }
    DWORD_PTR answer = 0;
    // The audio manager and the player hear that listening is over before the call is placed,
    // again with time limits.
    if (state_.audio_manager != nullptr)
        SendMessageTimeoutW(state_.audio_manager, state_.recognition_message, kVoiceRecognitionDone, 0,
                            SMTO_NORMAL, kAudioManagerTimeoutMs, &answer);
    if (state_.player_plugin != nullptr)
        SendMessageTimeoutW(state_.player_plugin, WM_COMMAND, kPluginVoiceDialEnd, 0, SMTO_NORMAL,
                            kPluginTimeoutMs, &answer);
    if (call_due)
        PlaceCall(number, state_.target_name());
    CoUninitialize();
    // Comes last, because WM_DESTROY posts the quit message that ends the message loop.
    DestroyWindow(hwnd_);
}

}  // namespace vsd::dialer
