// What the dialog manager keeps of each dialog made from a template, for the code built on it (property
// sheets, the shell's dialog helpers).
#pragma once

#include <functional>
#include <memory>

#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/dialogs.h"

namespace vsd::dialogs {

struct DialogFrame {
    DLGPROC proc = nullptr;
    DialogUnits units;
    int default_id = 0;          // DM_SETDEFID; 0: the first default push button, else IDOK
    HWND saved_focus = nullptr;  // the control that had the focus when the dialog was deactivated
};

// Null for a window that is no dialog of this process.
std::shared_ptr<DialogFrame> FrameOf(HWND dialog);
DialogUnits UnitsOf(HWND dialog);
DialogUnits DefaultDialogUnits();
// DialogBoxFromTemplate with a step between making the dialog and showing it.
INT_PTR DialogBoxWithSetUp(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND owner, DLGPROC proc,
                           LPARAM param, const std::function<void(HWND)>& set_up);
// The modal loop of a dialog already made: until EndDialog, with IsDialogMessageW.
INT_PTR RunDialogLoop(HWND dialog);

}  // namespace vsd::dialogs
