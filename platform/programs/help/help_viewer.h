// The help viewer's window (\Windows\peghelp.exe): one help page's section, as text on the screen.
//
// Started with "PATH#ANCHOR" (a device path to an installed HTML page, then the anchor of the topic), it
// shows the page's title in the top bar and the anchor's section (platform/shell/help_page.h): headings in
// bold, list items with a bullet, paragraphs wrapped to the screen. Up and down scroll by a line, the d-pad's
// left and right (and page up / page down) by a screen; Back, Escape and the end key close it. A page that
// cannot be read shows why. One viewer runs per device: a second start hands its command line to the first
// (WM_COPYDATA) and ends.
#pragma once

#include <memory>

#include "platform/core/text.h"
#include "platform/core/types.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/help_page.h"
#include "platform/window/window.h"

namespace vsd::programs {

inline constexpr WCHAR kHelpViewerClass[] = u"peghelp";

class HelpViewer {
  public:
    static bool Register(HINSTANCE instance);
    // Creates the shown window for the request; null on failure.
    static HWND Create(HINSTANCE instance, const HelpRequest& request);

  private:
    HelpViewer() = default;
    // The viewer that Create made and loaded comes with the creation record, and the window takes it over.
    static HelpViewer* Make(HWND window, const CREATESTRUCTW& create);
    template <class Screen>
    friend LRESULT ScreenProcedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

    void Load(const HelpRequest& request);
    void OnPaint();
    void OnKey(UINT key);
    LRESULT OnCopyData(const COPYDATASTRUCT* data);
    void ScrollBy(int pixels);
    // The height of the section's text at the window's width.
    int ContentHeight(HDC dc, int width);

    HWND window_ = nullptr;
    HelpPage page_;
    HelpSection section_;
    WString message_;  // shown instead of the page when it could not be read
    int scroll_ = 0;
    UniqueGdiObject<HFONT> text_font_;
    UniqueGdiObject<HFONT> heading_font_;
};

}  // namespace vsd::programs
