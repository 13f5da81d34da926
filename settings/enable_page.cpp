#include "settings/enable_page.h"

#include <algorithm>

#include "common/owner_draw.h"
#include "controls/dialog_object.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/window/paint.h"
#include "settings/program_services.h"
#include "settings/settings_resources.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {

EnablePage::EnablePage(HWND dialog, LPARAM init_param) : dialog_(dialog), context_(PageContext(init_param)) {}

INT_PTR EnablePage::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_ACTIVATE:
            if (LOWORD(wparam) != WA_INACTIVE)
                ShowSetting();
            return FALSE;
        case WM_NOTIFY:
            if (reinterpret_cast<const NMHDR*>(lparam)->code == PSN_SETACTIVE) {
                ShowSetting();
                return DialogResult(dialog_, 0);
            }
            return FALSE;
        case WM_SIZE:
            OnSize(LOWORD(static_cast<std::uintptr_t>(lparam)));
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wparam));
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL EnablePage::OnInitDialog() {
    const WString on = context_.Text(u"EnableVSD"), off = context_.Text(u"DisableVSD");
    if (!on.empty() && !off.empty()) {
        SetDlgItemTextW(dialog_, IDC_ENABLE, on.c_str());
        SetDlgItemTextW(dialog_, IDC_DISABLE, off.c_str());
    }
    ShowSetting();
    return TRUE;
}

void EnablePage::ShowSetting() {
    const bool on = IsVoiceDialEnabled();
    SendDlgItemMessageW(dialog_, IDC_ENABLE, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    SendDlgItemMessageW(dialog_, IDC_DISABLE, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
}

void EnablePage::OnSize(int width) {
    // Centred, as wide as the page allows: the localized texts are longer than the template's buttons.
    const HWND off = GetDlgItem(dialog_, IDC_DISABLE), on = GetDlgItem(dialog_, IDC_ENABLE);
    RECT rect{};
    GetWindowRect(off, &rect);
    const int button_width = std::max<int>(rect.right - rect.left, width - ScaleX(16));
    const int button_height = rect.bottom - rect.top;
    const int x = (width - button_width) / 2;
    MoveWindow(off, x, ScaleY(52), button_width, button_height, TRUE);
    MoveWindow(on, x, ScaleY(58) + button_height, button_width, button_height, TRUE);
}

void EnablePage::OnCommand(int id) {
    if (id == IDC_ENABLE)
        EnableVoiceDial();
    else if (id == IDC_DISABLE)
        DisableVoiceDial();
}

}  // namespace vsd::settings
