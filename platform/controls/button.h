// "button": push buttons (default or not), check boxes, radio buttons (automatic ones uncheck the others of
// their group), group boxes and owner-drawn buttons that the parent paints.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::controls {

class Button {
  public:
    Button(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

    // The owner-draw item state: ODS_SELECTED while pressed, ODS_FOCUS, ODS_DISABLED, ODS_CHECKED.
    UINT DrawState() const;

  private:
    DWORD Type() const;
    UINT DialogCode() const;
    void Press(bool pressed);
    void Release(bool inside);
    void Click();
    void CheckAutoRadio();
    LRESULT SetCheck(WPARAM check);

    HWND hwnd_;
    WPARAM check_ = 0;  // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
    bool pressed_ = false;
    bool focused_ = false;
    HANDLE image_ = nullptr;
};

}  // namespace vsd::controls
