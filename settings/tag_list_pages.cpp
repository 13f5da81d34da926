// Until the tag lists are built, their pages show the template's "No Item" label and nothing else.
#include "settings/tag_list_pages.h"

#include "settings/settings_resources.h"

namespace vsd::settings {
namespace {

INT_PTR EmptyPageProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        ShowWindow(GetDlgItem(dialog, IDC_NO_ITEM), SW_SHOW);
        return TRUE;
    }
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
