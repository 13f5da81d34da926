// The help viewer's window (\Windows\peghelp.exe): one help page's section, as text on the screen.
//
// Started with "PATH#ANCHOR" (a device path to an installed HTML page, then the anchor of the topic), it
// shows the page's title in the top bar and the anchor's section (platform/shell/help_page.h): headings in
// bold, list items with a bullet, paragraphs wrapped to the screen. Up and down scroll by a line, the d-pad's
// left and right (and page up / page down) by a screen; Back, Escape and the end key close it. A page that
// cannot be read shows why. One viewer runs per device: a second start hands its command line to the first
// (WM_COPYDATA) and ends.
#pragma once

#include <vector>

#include "platform/core/text.h"
#include "platform/core/types.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/help_page.h"
#include "platform/window/window.h"

namespace vsd {

inline constexpr WCHAR kHelpViewerClass[] = u"peghelp";

class HelpViewer {
  public:
    static bool Register(HINSTANCE instance);
    // Creates the shown window for the request; null on failure.
    static HWND Create(HINSTANCE instance, const HelpRequest& request);

  private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

    void Load(const HelpRequest& request);
    void OnPaint();
    void OnKey(UINT key);
    LRESULT OnCopyData(const COPYDATASTRUCT* data);
    void ScrollBy(int pixels);
    // The height of the section's text at the window's width.
    int ContentHeight(HDC dc, int width);
    int Scale(int value) const;

    HWND window_ = nullptr;
    HelpPage page_;
    HelpSection section_;
    WString message_;  // shown instead of the page when it could not be read
    int scroll_ = 0;
    HFONT text_font_ = nullptr;
    HFONT heading_font_ = nullptr;
};

}  // namespace vsd
