// "#32768": the window of a popup menu while it is tracked.
#pragma once

#include <optional>

#include "platform/gdi/gdi.h"
#include "platform/menus/popup_layout.h"
#include "platform/window/window.h"

namespace vsd::menus {

class PopupMenuWindow {
  public:
    PopupMenuWindow(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

    // Set when the tracking ends: the chosen command (0: dismissed; with close_all, every open menu is).
    std::optional<UINT> result;
    bool close_all = false;
    // Set when an item with a submenu was chosen: that item, until its submenu is tracked.
    int open_submenu = -1;
    PopupLayout& layout() { return *layout_; }

  private:
    void Choose(int item);

    HWND hwnd_;
    PopupLayout* layout_;
};

// The layout of a menu at the screen's dpi, measured in the system font.
PopupLayout MeasurePopup(HMENU menu);

}  // namespace vsd::menus
