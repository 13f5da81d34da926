// "SysTabControl32": a strip of tabs, one selected; with TCS_BOTTOM the tabs hang from the top edge of the
// strip, as a property sheet shows them at the bottom of a Pocket PC screen. A tap on a tab asks the parent
// (TCN_SELCHANGING, which may refuse), selects it and tells it (TCN_SELCHANGE); taps on the arrows scroll
// the tabs when they do not fit.
#pragma once

#include <vector>

#include "platform/controls/tab_strip.h"
#include "platform/core/text.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::controls {

class TabControl {
  public:
    TabControl(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

  private:
    void Measure();
    void Tap(int x);
    LRESULT Select(int index, bool notify);

    HWND hwnd_;
    std::vector<WString> titles_;
    std::vector<LPARAM> params_;
    TabStrip strip_;
    int selected_ = -1;
    int width_ = -1;  // of the window when the tabs were measured
};

}  // namespace vsd::controls
