// "edit" (single line): text typed from the device's keys and the input panel, the caret and the
// selection, the limit, read-only and digits-only; EN_CHANGE after every change of its text.
#pragma once

#include <vector>

#include "platform/controls/edit_model.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::controls {

class EditControl {
  public:
    EditControl(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);
    const EditModel& model() const { return model_; }

  private:
    WString Shown() const;  // the text as drawn (stars for a password)
    static std::vector<int> CharacterEnds(HDC dc, const WString& shown, SIZE* extent);
    void Tap(int x);
    // Keeps the window text equal to the model's and tells the parent.
    void TextChanged();
    bool KeyDown(WPARAM key);

    HWND hwnd_;
    EditModel model_;
    bool shift_ = false;
    int scroll_ = 0;  // pixels of text left of the view
};

}  // namespace vsd::controls
