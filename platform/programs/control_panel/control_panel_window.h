// The control panel's screen ("Settings"): the applets of \Windows\*.cpl under their group headings, each
// with its icon and name; a tap (or the arrows and the action key) opens one; the "OK" soft key ends it.
#pragma once

#include <memory>

#include "platform/programs/control_panel/applet_host.h"
#include "platform/programs/control_panel/panel_layout.h"
#include "platform/window/window.h"

namespace vsd::programs {

inline constexpr const WCHAR* kControlPanelClass = u"CtlPanel";
inline constexpr const WCHAR* kControlPanelTitle = u"Settings";

class ControlPanelWindow {
  public:
    // The window with its menu bar, shown; null when it cannot be made.
    static HWND Create(HINSTANCE instance);

  private:
    explicit ControlPanelWindow(HWND hwnd) : hwnd_(hwnd) {}
    static ControlPanelWindow* Make(HWND hwnd, const CREATESTRUCTW&) { return new ControlPanelWindow(hwnd); }
    template <class Screen>
    friend LRESULT ScreenProcedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

    void OnCreate();
    void OnSize();
    void OnPaint();
    void OnTap(POINT point);
    void OnKey(UINT key);
    void OnDestroy();
    void Select(int applet);
    void Layout();

    HWND hwnd_;
    HWND menu_bar_ = nullptr;  // the soft keys reach it through the window
    AppletHost host_;
    std::unique_ptr<PanelLayout> layout_;
    int selected_ = -1;
    int scroll_ = 0;
};

}  // namespace vsd::programs
