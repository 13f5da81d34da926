/*
 * Shows voice dialing as a pair of buttons and switches it as soon as one of them is chosen,
 * without waiting for the sheet to close. The page keeps no copy of the setting: it reads it again
 * at start, on activation and when its tab is selected, so a change made elsewhere shows up. On
 * each resize the buttons are laid out afresh from the measured heights of their labels.
 */
#include "settings/enable_page.h"

#include <algorithm>

#include "common/owner_draw.h"
#include "controls/dialog_object.h"
#include "controls/list_rows.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/window/paint.h"
#include "settings/program_services.h"
#include "settings/settings_resources.h"
#include "settings/settings_rules.h"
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
    // Replaces the template's labels only when both texts are found, so translated and template
    // labels are not mixed.
    if (!on.empty() && !off.empty()) {
        SetDlgItemTextW(dialog_, IDC_ENABLE, on.c_str());
        SetDlgItemTextW(dialog_, IDC_DISABLE, off.c_str());
    }
    ShowSetting();
    return TRUE;
}

void EnablePage::ShowSetting() {
    const bool on = IsVoiceDialEnabled();
    // BM_SETCHECK does not clear the other button of a pair, so both states are set here.
    SendDlgItemMessageW(dialog_, IDC_ENABLE, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    SendDlgItemMessageW(dialog_, IDC_DISABLE, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
}

void EnablePage::OnSize(int width) {
    // As wide as the page allows and as high as the localized label needs, broken into lines.
    const HWND off = GetDlgItem(dialog_, IDC_DISABLE), on = GetDlgItem(dialog_, IDC_ENABLE);
    // Taken once, before the first layout; a later reading would give the height the last layout
    // set, not the template's.
    if (template_height_ == 0) {
        RECT rect{};
        GetWindowRect(off, &rect);
        template_height_ = rect.bottom - rect.top;
    }
    const int dpi = GetScreenDpi().x;
    const int label_width = EnableLabelWidth(width - ScaleX(16), dpi);
    const EnableLayout layout = LayOutEnablePage(width, template_height_, LabelHeight(off, label_width),
                                                 LabelHeight(on, label_width), dpi);
    PlaceControl(off, layout.off);
    PlaceControl(on, layout.on);
}

int EnablePage::LabelHeight(HWND button, int label_width) {
    WCHAR text[256] = {};
    GetWindowTextW(button, text, 256);
    const UniqueDc dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return 0;
    SelectObject(dc.get(), reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    // With DT_CALCRECT and DT_WORDBREAK, DrawTextW draws nothing, wraps at this width and moves
    // only the bottom edge down to fit the lines. The minimum of 1 covers a page too narrow to
    // leave any room for text.
    RECT measure{0, 0, std::max(label_width, 1), 0};
    DrawTextW(dc.get(), text, -1, &measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    return measure.bottom - measure.top;
}

void EnablePage::OnCommand(int id) {
    if (id == IDC_ENABLE)
        EnableVoiceDial();
    else if (id == IDC_DISABLE)
        DisableVoiceDial();
}

}  // namespace vsd::settings
