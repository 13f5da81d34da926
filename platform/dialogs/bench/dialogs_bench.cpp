// What the screens cost: repainting a full-screen owner-data list view (5000 rows, the settings program's
// shape) and changing the page of a property sheet.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/controls/control_painting.h"
#include "platform/controls/controls.h"
#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/resources/resources.h"

namespace {

// The list's parent supplies what the list does not keep: the text of a row when the list draws by
// itself, or the whole drawing of a row when it is owner-drawn. Both ways produce the same kind of
// label, "Contact 2500" for row 2500.
LRESULT ListOwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == LVN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
        // Static because the list reads the text through the pointer after this returns. The next
        // request overwrites it, so it is good for one row at a time.
        static std::u16string text;
        text = u"Contact " + vsd::FromUtf8(std::to_string(info->item.iItem));
        info->item.pszText = text.data();
        return 0;
    }
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        const bool selected = item->itemState & ODS_SELECTED;
        // The whole row is filled first, since the text is drawn with a transparent background and
        // would otherwise lie over old pixels.
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        SetBkMode(item->hDC, TRANSPARENT);
        const std::u16string text = u"Contact " + vsd::FromUtf8(std::to_string(item->itemID));
        RECT label = item->rcItem;
        label.left += 3;
        DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &label,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        return TRUE;
    }
    if (message == WM_MEASUREITEM) {
        // Asked for owner-drawn lists only. At 18 pixels a row, the 294-pixel list shows about 16
        // rows, which is the work of one repaint.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = 18;
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Device() {
    // A static initialiser runs once per process, so both benchmarks can call this and the window
    // class is registered a single time.
    static const bool made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vsd-dbench-XXXXXX").string();
        ::mkdtemp(pattern.data());
        std::filesystem::create_directories(std::filesystem::path(pattern) / "fs");
        vsd::SetDeviceRootForProcess(pattern);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ListOwnerProc;
        wc.lpszClassName = u"ListOwner";
        RegisterClassW(&wc);
        return true;
    }();
    (void)made;
}

// state.range(0): 1 for owner-drawn rows (the settings pages), 0 for the list's own drawing.
void BM_FullScreenListViewRepaint(benchmark::State& state) {
    Device();
    const bool owner_drawn = state.range(0) != 0;
    // Without WS_VISIBLE the owner never appears; it is there to receive the list's notifications.
    const HWND owner =
        CreateWindowExW(0, u"ListOwner", u"", WS_POPUP, 0, 0, 240, 294, nullptr, nullptr, nullptr, nullptr);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                        LVS_OWNERDATA | LVS_NOCOLUMNHEADER | (owner_drawn ? LVS_OWNERDRAWFIXED : 0);
    const HWND list =
        CreateWindowExW(0, WC_LISTVIEWW, u"", style, 0, 0, 240, 294, owner, nullptr, nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 220;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // With LVS_OWNERDATA this only tells the list how many rows to ask about; no items are stored.
    SendMessageW(list, LVM_SETITEMCOUNT, 5000, 0);
    LVITEMW select{};
    // One selected row among the visible ones makes the repaint take both colour choices.
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 2500, reinterpret_cast<LPARAM>(&select));
    // Scrolls to the middle, so the rows drawn are around 2500 and not the first ones.
    SendMessageW(list, LVM_ENSUREVISIBLE, 2500, FALSE);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, 240, 294);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    // Only the paint request is timed. It draws straight into the memory bitmap, so neither
    // scrolling nor a screen update is part of the figure.
    for (auto _ : state)
        SendMessageW(list, vsd::controls::kPrintClient, reinterpret_cast<WPARAM>(dc), 0);
    // The bitmap has to be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // Destroying the owner destroys the list, its child, as well.
    DestroyWindow(owner);
}
BENCHMARK(BM_FullScreenListViewRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The sheet's callback has no parameter for the benchmark's state, so it is passed here. It must
// be set before PropertySheetW runs.
benchmark::State* g_state = nullptr;

INT_PTR PageProc(HWND, UINT message, WPARAM, LPARAM) {
    // True for WM_INITDIALOG lets the dialog set its default focus; false for the rest leaves
    // those messages to default handling.
    return message == WM_INITDIALOG;
}

// The timing loop runs inside this callback, while PropertySheetW is still setting up, because
// that call does not return until the sheet closes.
int SwitchingCallback(HWND sheet, UINT message, LPARAM) {
    if (message != PSCB_INITIALIZED)
        return 0;
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);  // both pages made before the timing
    // The sheet is on page 1 now, so starting with 0 makes the first timed step a real change. The
    // XOR then alternates 0, 1, 0, 1.
    WPARAM next = 0;
    for (auto _ : *g_state) {
        SendMessageW(sheet, PSM_SETCURSEL, next, 0);
        next ^= 1;
    }
    // Posted, not sent: the cancel waits in the queue until this callback has returned, then
    // closes the sheet and lets PropertySheetW return.
    PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

void BM_PropertySheetPageSwitch(benchmark::State& state) {
    Device();
    g_state = &state;
    PROPSHEETPAGEW pages[2]{};
    const WORD templates[] = {130, 158};
    for (int i = 0; i < 2; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEW);
        // The tab's title comes from pszTitle and not from the caption in the dialog template.
        pages[i].dwFlags = PSP_USETITLE;
        pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
        pages[i].pszTitle = i == 0 ? u"Voice Tag" : u"Settings";
        pages[i].pfnDlgProc = PageProc;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE says that phpage points to page structures and not to page handles, which
    // is why the array is cast below.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_MAXIMIZE;
    header.nPages = 2;
    header.phpage = reinterpret_cast<HPROPSHEETPAGE*>(pages);
    header.pfnCallback = SwitchingCallback;
    // Modal: the pages, the header and the state live on this stack frame and stay valid until the
    // sheet has closed.
    PropertySheetW(&header);
}
BENCHMARK(BM_PropertySheetPageSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
