// The settings program's life outside its pages: one instance at a time, the hidden main window "KRMSSetting"
// that the dialer and the control panel look for, the sheet shown over it, and the shutdown.
#pragma once

#include "platform/window/window.h"
#include "settings/settings_context.h"

namespace vsd::settings {

inline constexpr const WCHAR* kMainWindowClass = u"KRMSSetting";

class SettingsProgram {
  public:
    explicit SettingsProgram(SettingsContext& context) : context_(context) {}
    SettingsProgram(const SettingsProgram&) = delete;
    SettingsProgram& operator=(const SettingsProgram&) = delete;

    // The program's entry: start-up, the sheet, shutdown and the message loop; the exit code.
    int Run(HINSTANCE instance);

  private:
    static LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    // True when the main window exists after start-up.
    bool StartUp(HINSTANCE instance);

    SettingsContext& context_;
    HWND main_window_ = nullptr;
};

}  // namespace vsd::settings
