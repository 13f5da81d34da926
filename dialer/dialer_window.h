// The voice dialer's one window: the background picture with the prompt (later the dial text), the progress
// bar and the menu bar with Cancel and Settings. It starts the recognition worker, follows the engine's
// capture and playback on the progress bar, acts on the worker's outcome and, on close, releases the audio
// and the engine and places the call that was found.
#pragma once

#include "dialer/dialer_rules.h"
#include "dialer/dialer_state.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/window/window.h"

namespace vsd::dialer {

inline constexpr const WCHAR* kDialerWindowClass = u"Quendar Quillon";
inline constexpr const WCHAR* kDialerMutex = u"Quendar Quillon";

// The dialer's menu (resource 103) and its commands.
inline constexpr UINT kDialerMenu = 103;
inline constexpr UINT kCommandCancel = 40001;
inline constexpr UINT kCommandSettings = 40002;

class DialerWindow {
  public:
    explicit DialerWindow(DialerState& state) : state_(state) {}
    DialerWindow(const DialerWindow&) = delete;
    DialerWindow& operator=(const DialerWindow&) = delete;

    // The window class "Quendar Quillon".
    static bool Register(HINSTANCE instance);
    // Opens the text file, creates the window and shows it; false when it could not be made.
    bool Create(int show_command);

  private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

    LRESULT OnCreate();
    void OnSize();
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnCaptureTick();
    void OnPlayProgress(WPARAM total, LPARAM done);
    void OnWorker(int result);
    void OnKeyDown(WPARAM key);
    void OnKeyUp(WPARAM key);
    LRESULT OnCommand(WPARAM wparam, LPARAM lparam);
    void OnActivate(WPARAM wparam, LPARAM lparam);
    void OnHelp();
    void OnClose();

    void TellOthersListeningStarts();
    bool PrepareWindow();
    void Layout(int padding);
    void Start();
    void StopWorker();
    void ShowMessage(const WCHAR* text_key);
    void DoubleBeep();

    DialerState& state_;
    HWND hwnd_ = nullptr;
    DialerLayout layout_{96, 96};
    RECT text_rect_{};
    ProgressTracker progress_;
    SHACTIVATEINFO activate_info_{};
    bool pocket_pc_ = false;
    bool control_down_ = false;
    bool closing_ = false;
};

}  // namespace vsd::dialer
