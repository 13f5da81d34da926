// The dialer's message boxes, which close themselves after "DialogDisplayTime" ms (3000 when it is 0 or
// less) unless the user closes them first.
#pragma once

#include "platform/core/text.h"
#include "platform/window/window.h"

namespace vsd::dialer {

// Shows `text` with `title` over `owner` until the user or the display time closes it. Nothing when either
// text is empty or the closing thread cannot start.
void ShowSelfClosingMessage(HWND owner, const WString& text, const WString& title);

}  // namespace vsd::dialer
