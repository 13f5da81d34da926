// The dialog procedures of the three tag list pages: one object per page (controls/dialog_object.h).
#include "settings/tag_list_pages.h"

#include "controls/dialog_object.h"
#include "settings/programs_page.h"
#include "settings/sim_page.h"
#include "settings/voice_tag_page.h"

namespace vsd::settings {

INT_PTR VoiceTagPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return DialogObjectProc<VoiceTagPage>(dialog, message, wparam, lparam);
}
INT_PTR SimPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return DialogObjectProc<SimPage>(dialog, message, wparam, lparam);
}
INT_PTR ProgramsPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return DialogObjectProc<ProgramsPage>(dialog, message, wparam, lparam);
}

}  // namespace vsd::settings
