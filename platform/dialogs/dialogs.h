// Dialogs of the device: dialogs made from templates, modal (DialogBox...) or not (CreateDialog...), their
// dialog procedures, keyboard navigation and the calls on their controls.
//
// Semantics the programs rely on:
// - The dialog is a window of class "Dialog" (or the template's class); its controls are made in the
//   template's order, then the procedure hears WM_INITDIALOG with the first control that takes the tab key
//   in wParam and the caller's parameter in lParam. Answering TRUE gives that control the focus; a
//   procedure that set the focus itself answers FALSE.
// - A procedure answers TRUE for a message it handled and puts the message's result in DWL_MSGRESULT
//   (SetWindowLongW), except for WM_INITDIALOG and WM_CTLCOLOR*, whose answer is the procedure's own.
// - A modal dialog disables its owner and runs its own message loop (with IsDialogMessageW) until
//   EndDialog; DialogBox answers EndDialog's result, or -1 when the dialog could not be made (a damaged
//   template among the reasons: ERROR_INVALID_DATA).
// - IsDialogMessageW moves the focus with Tab (and Shift), moves inside a group with the arrows (clicking
//   radio buttons), sends the default button's id for the action key (Enter) and IDCANCEL for Escape and
//   the phone's end key; WM_CLOSE of a dialog is IDCANCEL.
#pragma once

#include <cstdint>
#include <span>

#include "platform/window/window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Window longs of a dialog (offsets into its extra bytes).
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = 8;
inline constexpr int DWL_USER = 16;
inline constexpr int DWLP_MSGRESULT = DWL_MSGRESULT;
inline constexpr int DWLP_DLGPROC = DWL_DLGPROC;
inline constexpr int DWLP_USER = DWL_USER;

// Messages of the dialog manager.
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// Dialogs from the module's dialog template resource.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
inline HWND CreateDialogW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc) {
    return CreateDialogParamW(instance, name, parent, proc, 0);
}
inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc) {
    return DialogBoxParamW(instance, name, owner, proc, 0);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// Dialog units of the dialog's font to pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

namespace vsd::dialogs {

// The bytes of the module's dialog template, or an empty span with the last error set.
std::span<const std::uint8_t> TemplateResource(HINSTANCE instance, LPCWSTR name);

// Dialogs from the bytes of a template (either form); the resource functions give the bytes.
HWND CreateDialogFromTemplate(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND parent,
                              DLGPROC proc, LPARAM param);
INT_PTR DialogBoxFromTemplate(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND owner,
                              DLGPROC proc, LPARAM param);

}  // namespace vsd::dialogs
