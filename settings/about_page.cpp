/*
 * Fills a settings page with one block of text, the product name above the version and build of
 * the running program, and stretches that text over the page whenever the page is resized. The
 * text is put together once, on WM_INITDIALOG; later messages only move it or settle the keyboard
 * focus.
 */
#include "settings/about_page.h"

#include <cstdio>
#include <vector>

#include "common/owner_draw.h"
#include "controls/dialog_object.h"
#include "platform/core/text.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/fs/modules.h"
#include "platform/version/version.h"
#include "platform/window/paint.h"
#include "settings/settings_resources.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {
namespace {

// "Version 1.0.0" and "Build 1" on two lines, from the program's version resource; empty without one.
WString ProgramVersion() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return {};
    // The query below returns a pointer into this buffer, so the buffer has to outlive the
    // formatting of the numbers.
    std::vector<std::uint8_t> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path, 0, size, block.data()) ||
        !VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length) || info == nullptr)
        return {};
    char text[64];
    // Each DWORD packs two 16-bit parts, high half first: 0x00010002 and 0x00030004 give "Version
    // 1.2.3" and "Build 4".
    std::snprintf(text, sizeof text, "Version %u.%u.%u\r\nBuild %u",
                  static_cast<unsigned>(info->dwFileVersionMS >> 16),
                  static_cast<unsigned>(info->dwFileVersionMS & 0xFFFF),
                  static_cast<unsigned>(info->dwFileVersionLS >> 16),
                  static_cast<unsigned>(info->dwFileVersionLS & 0xFFFF));
    return FromUtf8(text);
}

}  // namespace

AboutPage::AboutPage(HWND dialog, LPARAM init_param) : dialog_(dialog), context_(PageContext(init_param)) {}

INT_PTR AboutPage::Handle(UINT message, WPARAM, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_SIZE:
            OnSize(LOWORD(static_cast<std::uintptr_t>(lparam)), HIWORD(static_cast<std::uintptr_t>(lparam)));
            return TRUE;
        case WM_NOTIFY:
            if (reinterpret_cast<const NMHDR*>(lparam)->code == PSN_SETACTIVE) {
                // Leaves no control with the keyboard focus each time the page comes to the front;
                // the 0 below accepts the activation.
                SetFocus(nullptr);
                return DialogResult(dialog_, 0);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL AboutPage::OnInitDialog() {
    const WString text = context_.Text(u"VoiceSpeedDial") + u"\r\n\r\n" + ProgramVersion();
    SetDlgItemTextW(dialog_, IDC_ABOUT_TEXT, text.c_str());
    return FALSE;
}

void AboutPage::OnSize(int width, int height) {
    // The width loses the left margin twice, for both sides; the height loses only the top margin,
    // so the text reaches the bottom edge.
    MoveWindow(GetDlgItem(dialog_, IDC_ABOUT_TEXT), ScaleX(8), ScaleY(18), width - ScaleX(16),
               height - ScaleY(18), TRUE);
}

}  // namespace vsd::settings
