// "SipWndClass": the phone's input panel, a small keyboard above the menu bar while SipShowIM has it up. A
// tap on a key types it into the window with the focus, as the phone's keys would.
#pragma once

#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::dialogs {

// The keys of the panel, without a window: five rows across its width, each twenty units wide (a letter
// takes two). A key types its character; '\b' is the back key, '\r' the action key.
struct PanelKey {
    char16_t code;
    const char16_t* label;
    int units;
};

class KeyboardLayout {
  public:
    static constexpr int kRows = 5;
    static constexpr int kUnitsPerRow = 20;
    static const std::vector<PanelKey>& Row(int row);
    // The key at a point of a panel of that size, or 0 outside every key.
    static char16_t KeyAt(int x, int y, int width, int height);
    // Where a key lies on a panel of that size (empty when the panel has no such key).
    static RECT KeyRect(char16_t code, int width, int height);
};

class InputPanel {
  public:
    InputPanel(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

  private:
    void Type(char16_t code);

    HWND hwnd_;
    char16_t pressed_ = 0;
};

// The panel's height at the screen's dpi (80 pixels at 96 dpi).
int InputPanelHeight();
// Puts up (made by the calling thread when first needed) or takes down this process's panel.
void ShowInputPanel(bool up);

}  // namespace vsd::dialogs
