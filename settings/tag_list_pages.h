// The dialog procedures of the three tag list pages: every trained tag, the SIM entries and the programs.
#pragma once

#include "platform/dialogs/dialogs.h"

namespace vsd::settings {

INT_PTR VoiceTagPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR SimPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR ProgramsPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace vsd::settings
