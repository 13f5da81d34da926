// Until the tag lists are built, their pages show the template's "No Item" label and nothing else.
#include "settings/tag_list_pages.h"

#include "controls/dialog_object.h"
#include "settings/settings_resources.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {
namespace {

INT_PTR EmptyPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(dialog, IDC_NO_ITEM, PageContext(lparam).Text(u"NoItem").c_str());
        ShowWindow(GetDlgItem(dialog, IDC_NO_ITEM), SW_SHOW);
        return TRUE;
    }
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == PSN_SETACTIVE)
        RepaintWhole(dialog);
    if (message == WM_ERASEBKGND)
        return EraseDialogGround(dialog, reinterpret_cast<HDC>(wparam));
    return FALSE;
}

}  // namespace

INT_PTR VoiceTagPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return EmptyPageProc(dialog, message, wparam, lparam);
}
INT_PTR SimPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return EmptyPageProc(dialog, message, wparam, lparam);
}
INT_PTR ProgramsPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return EmptyPageProc(dialog, message, wparam, lparam);
}

}  // namespace vsd::settings
