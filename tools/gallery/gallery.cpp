// gallery: one screen of every control of the device in its states, with the phone's menu bar. Without
// arguments it stays on the device's screen until "Quit"; with --picture FILE it writes the screen as PNG
// (--dpi 192 for a high-resolution phone) and ends.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "common/unique_handle.h"
#include "platform/controls/control_painting.h"
#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/surface.h"
#include "platform/menus/menus.h"

namespace vsd {
namespace {

// The menu bar sends these ids in WM_COMMAND. They lie far above the child control ids (1 to 70),
// so a button's own WM_COMMAND matches neither of them.
constexpr UINT kQuit = 40001;
constexpr UINT kInputPanel = 40014;  // the menu's "Input panel": up or down

// Layout numbers are written for a 240 x 320 screen at 96 dpi and pass through here, so one set of
// coordinates serves each display. The scale must be settled before MakeGallery runs.
int S(int v) {
    return vsd::gdi::Scale(v);
}

// Answers the menu commands and supplies what two of the children leave to their parent: the
// list's row contents and the face of the owner-drawn button.
LRESULT GalleryProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // The low word is the id. The high word carries a notification code when a control is
            // the sender, so it has to be masked off.
            if (LOWORD(wparam) == kQuit)
                PostQuitMessage(0);
            if (LOWORD(wparam) == kInputPanel) {
                // Static, so the last request survives between messages; the first choice of the
                // menu item shows the panel.
                static bool up = false;
                up = !up;
                SipShowIM(up ? SIPF_ON : SIPF_OFF);
            }
            return 0;
        case WM_NOTIFY: {
            // Every notification begins with an NMHDR, so hdr.code may be read before the type is
            // known. The other fields are valid only once the code is LVN_GETDISPINFOW.
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
            if (info->hdr.code == LVN_GETDISPINFOW) {
                // The list reads pszText after this handler has returned, so the string must
                // outlive the call. Each request overwrites the text of the one before.
                static std::u16string text;
                // Rows count from 0 and names from 1: row 0 is "Contact 1".
                text = u"Contact " + vsd::FromUtf8(std::to_string(info->item.iItem + 1));
                info->item.pszText = text.data();
                if (info->item.mask & LVIF_IMAGE)
                    info->item.iImage = info->item.iItem % 3 == 1 ? 1 : 0;  // every third has a voice tag
            }
            return 0;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            const bool pressed = item->itemState & ODS_SELECTED;
            FillRect(item->hDC, &item->rcItem, GetSysColorBrush(pressed ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
            FrameRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_WINDOWFRAME));
            SetBkMode(item->hDC, TRANSPARENT);
            SetTextColor(item->hDC, GetSysColor(pressed ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
            RECT label = item->rcItem;
            DrawTextW(item->hDC, u"\u25CF Rec", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            // TRUE tells the sender that the item has been drawn.
            return TRUE;
        }
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// Position and size are unscaled. For a child window the menu parameter holds the control id,
// hence the cast of id to HMENU.
HWND Child(HWND parent, LPCWSTR window_class, LPCWSTR text, DWORD style, int id, int x, int y, int w, int h) {
    return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, S(x), S(y), S(w), S(h),
                           parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                           nullptr);
}

// The rows' small pictures, from one strip with a mask colour: a contact (blue) and one with a voice tag
// (green).
HIMAGELIST RowPictures() {
    // At a size of 12 the strip is 24 x 12, and the second circle spans x from 13 to 23. The
    // one-pixel margin around each circle keeps the mask colour and so becomes transparent.
    const int size = S(12);
    const HIMAGELIST pictures = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 0);
    const vsd::UniqueDc dc(CreateCompatibleDC(nullptr));
    const vsd::UniqueGdiObject<HBITMAP> strip(CreateCompatibleBitmap(dc.get(), 2 * size, size));
    const HGDIOBJ old = SelectObject(dc.get(), strip.get());
    const RECT all{0, 0, 2 * size, size};
    FillRect(dc.get(), &all, vsd::UniqueGdiObject<HBRUSH>(CreateSolidBrush(RGB(255, 0, 255))).get());
    // Without a pen the circles get no outline, which would otherwise be drawn in a colour of its
    // own.
    const HGDIOBJ old_pen = SelectObject(dc.get(), GetStockObject(NULL_PEN));
    for (const auto& [x, color] : {std::pair{0, RGB(40, 90, 200)}, std::pair{size, RGB(30, 150, 60)}}) {
        const vsd::UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(color));
        const HGDIOBJ old_brush = SelectObject(dc.get(), brush.get());
        Ellipse(dc.get(), x + 1, 1, x + size - 1, size - 1);
        SelectObject(dc.get(), old_brush);
    }
    SelectObject(dc.get(), old_pen);
    // The strip must be out of the device context before ImageList_AddMasked can use it, and
    // before it is deleted.
    SelectObject(dc.get(), old);
    ImageList_AddMasked(pictures, strip.get(), RGB(255, 0, 255));
    return pictures;  // the list destroys it
}

// Creates the window and its children, then puts each control into its state by messages, so that
// all states show at once without any user input.
HWND MakeGallery() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = GalleryProc;
    wc.lpszClassName = u"Gallery";
    RegisterClassW(&wc);
    // The phone's screen between the task bar and the menu bar, at the display's dpi.
    const RECT area{0, S(26), S(240), S(320 - 26)};
    const HWND window =
        CreateWindowExW(0, u"Gallery", u"Gallery", WS_POPUP | WS_VISIBLE, area.left, area.top,
                        area.right - area.left, area.bottom - area.top, nullptr, nullptr, nullptr, nullptr);
    Child(window, u"static", u"Controls of the device", SS_CENTER, 1, 4, 2, 232, 14);
    Child(window, u"button", u"Push", BS_PUSHBUTTON | WS_TABSTOP, 10, 4, 18, 54, 20);
    Child(window, u"button", u"Default", BS_DEFPUSHBUTTON | WS_TABSTOP, 11, 62, 18, 54, 20);
    // BM_SETSTATE only gives the button its pressed look; no click is reported.
    SendMessageW(Child(window, u"button", u"Pressed", BS_PUSHBUTTON, 12, 120, 18, 54, 20), BM_SETSTATE, TRUE,
                 0);
    // The caption is empty because GalleryProc paints this button, label included, on WM_DRAWITEM.
    Child(window, u"button", u"", BS_OWNERDRAW, 13, 178, 18, 58, 20);
    SendMessageW(Child(window, u"button", u"Check box", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 4, 42, 110, 16),
                 BM_SETCHECK, BST_CHECKED, 0);
    EnableWindow(Child(window, u"button", u"Disabled", BS_AUTOCHECKBOX, 21, 120, 42, 116, 16), FALSE);
    const HWND group = Child(window, u"button", u"Voice dialing", BS_GROUPBOX, 30, 4, 58, 232, 38);
    SendMessageW(
        Child(window, u"button", u"On", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 31, 12, 74, 60, 16),
        BM_CLICK, 0, 0);
    Child(window, u"button", u"Off", BS_AUTORADIOBUTTON, 32, 80, 74, 60, 16);
    // A group box lies behind what it groups: siblings clip each other.
    SetWindowPos(group, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const HWND edit = Child(window, u"edit", u"555 0123", WS_BORDER | WS_TABSTOP, 40, 4, 100, 232, 20);
    // An edit control normally hides its selection while it lacks the focus.
    SetFocus(edit);
    // Characters 4 up to but not including 8 of "555 0123" are "0123".
    SendMessageW(edit, EM_SETSEL, 4, 8);
    const HWND bar = Child(window, PROGRESS_CLASSW, u"", WS_BORDER, 50, 4, 124, 232, 11);
    SendMessageW(bar, PBM_SETRANGE32, 0, 50);
    // 35 in a range of 0 to 50 fills 70 percent of the bar.
    SendMessageW(bar, PBM_SETPOS, 35, 0);
    // With LVS_OWNERDATA the list stores no row texts and asks GalleryProc for them as it needs
    // them. LVS_SHOWSELALWAYS keeps the selected row marked although the edit has the focus.
    const HWND list =
        Child(window, WC_LISTVIEWW, u"",
              WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 60, 4,
              140, 232, 104);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(u"Name (5000 contacts)");
    column.cx = S(200);
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // A list with owner data learns its row count only from this message, so it has to come before
    // a row is selected.
    SendMessageW(list, LVM_SETITEMCOUNT, 5000, 0);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(RowPictures()));
    LVITEMW select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Row 1 is "Contact 2", the first row with the voice tag picture (1 % 3 == 1).
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
    // At 96 dpi the tabs end at 248 + 20 = 268, exactly the window's height of 294 - 26.
    const HWND tabs = Child(window, WC_TABCONTROLW, u"", TCS_BOTTOM, 70, 0, 248, 240, 20);
    for (const auto* title : {u"Voice Tag", u"Contacts", u"SIM", u"Application"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(title);
        // An index past the last tab appends, so the tabs keep the order of the titles.
        SendMessageW(tabs, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
    }
    return window;
}

// Encodes before opening the file, so a failed encoding leaves an existing file untouched.
bool WritePicture(HWND window, const std::string& file) {
    const vsd::gdi::Pixels pixels = vsd::controls::PictureOfWindowTree(window);
    std::vector<std::uint8_t> png;
    if (!vsd::gdi::EncodePng(pixels, png))
        return false;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

}  // namespace
}  // namespace vsd

using namespace vsd;

// Ends with 0 on success, 1 when there is no window or the picture fails, and 2 for bad arguments,
// which include an option lacking its value.
int main(int argc, char** argv) {
    std::string picture;
    // 96 also means "leave the display as it is"; another value counts only together with
    // --picture.
    int dpi = 96;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
            picture = argv[++i];
        } else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
            dpi = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: gallery [--picture FILE.png] [--dpi 96|192]\n");
            return 2;
        }
    }
    // A picture may be of another phone's screen; on the device, the device's own screen holds.
    if (!picture.empty() && dpi != 96)
        vsd::gdi::SetDisplay({240 * dpi / 96, 320 * dpi / 96, dpi});
    // Comes after SetDisplay because S() scales while the controls are created: --dpi 192 gives a
    // screen of 480 x 640.
    const HWND window = MakeGallery();
    if (!window) {
        std::fprintf(stderr, "gallery: no window (is the device server there?)\n");
        return 1;
    }
    // Picture mode ends here, before the menu bar is created and without entering the message
    // loop.
    if (!picture.empty())
        return WritePicture(window, picture) ? 0 : 1;
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = window;
    // Makes nToolBarId name a menu resource instead of a toolbar.
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = 100;  // gallery.rc: "Quit" and a popup
    SHCreateMenuBar(&info);
    MSG msg;
    // The loop ends when "Quit" reaches GalleryProc: PostQuitMessage makes GetMessageW return 0.
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
