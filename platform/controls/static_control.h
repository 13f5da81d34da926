// "static": a text (left, centred or right), an icon or a bitmap; with SS_NOTIFY a tap tells the parent.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::controls {

class StaticControl {
  public:
    StaticControl(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

  private:
    HWND hwnd_;
    HANDLE image_ = nullptr;
    UINT image_type_ = 0;
};

}  // namespace vsd::controls
