// The control classes of the system, registered when the platform library is loaded, and the calls that
// drive them from a dialog.
#include "platform/controls/button.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit_control.h"
#include "platform/controls/list_view.h"
#include "platform/controls/progress_bar.h"
#include "platform/controls/static_control.h"
#include "platform/controls/tab_control.h"
#include "platform/core/handles.h"

namespace vsd::controls {

namespace {

// The registrations are the side effect of initialising this constant, so no caller has to ask for
// them.
const bool g_registered = [] {
    RegisterControlClass<StaticControl>(u"static");
    RegisterControlClass<Button>(u"button");
    RegisterControlClass<EditControl>(u"edit");
    RegisterControlClass<ProgressBar>(PROGRESS_CLASSW);
    RegisterControlClass<ListView>(WC_LISTVIEWW);
    RegisterControlClass<TabControl>(WC_TABCONTROLW);
    return true;
}();

}  // namespace

}  // namespace vsd::controls

// Checks the size field and registers nothing itself. The classes asked for in `init` are not
// looked at, since they are registered together above.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return vsd::controls::g_registered ? TRUE : FALSE;
}

void InitCommonControls() {}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    const HWND button = GetDlgItem(dialog, id);
    if (!button)
        return FALSE;
    SendMessageW(button, BM_SETCHECK, check, 0);
    return TRUE;
}

// A missing button answers 0, the same as BST_UNCHECKED.
UINT IsDlgButtonChecked(HWND dialog, int id) {
    const HWND button = GetDlgItem(dialog, id);
    return button ? static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the range are included and ids without a window are skipped. With 1023, 1024 and
// 1023 the first button is checked and the second cleared; a checked_id outside the range clears
// every button in it.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int checked_id) {
    for (int id = first_id; id <= last_id; ++id) {
        if (const HWND button = GetDlgItem(dialog, id))
            SendMessageW(button, BM_SETCHECK, id == checked_id ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}
