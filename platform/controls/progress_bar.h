// "msctls_progress32": a bar filled in proportion to its position within its range.
#pragma once

#include "platform/controls/progress_model.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd::controls {

class ProgressBar {
  public:
    ProgressBar(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

  private:
    LRESULT Changed(LRESULT answer);

    HWND hwnd_;
    ProgressModel model_;
    DWORD bar_color_;
    DWORD background_color_;
};

}  // namespace vsd::controls
