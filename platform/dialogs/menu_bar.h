// "menu_worker": the phone's menu bar along the bottom of the screen, with a soft key on each half.
#pragma once

#include <vector>

#include "platform/core/text.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::dialogs {

class MenuBar {
  public:
    MenuBar(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

  private:
    struct SoftKey {
        UINT id = 0;
        WString text;
        HMENU submenu = nullptr;
    };
    int KeyOf(WPARAM id_or_index, DWORD mask) const;
    void Press(int key);

    HWND hwnd_;
    HWND owner_;
    HMENU menu_;
    std::vector<SoftKey> keys_;
};

}  // namespace vsd::dialogs
