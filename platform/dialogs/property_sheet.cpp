// Property sheets: the sheet is a dialog made from a small template of its own; its pages are child dialogs
// made when first shown; the tab strip at the bottom changes them through the page switcher's order.
#include "platform/dialogs/property_sheet.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/controls/control_window.h"
#include "platform/core/handles.h"
#include "platform/dialogs/dialog_frame.h"
#include "platform/dialogs/page_switcher.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/surface.h"
#include "platform/resources/resources.h"
#include "platform/window/window_system.h"

// What an HPROPSHEETPAGE points to. CreatePropertySheetPageW allocates it and
// DestroyPropertySheetPage frees it; in between, the page's callback and dialog are given a
// pointer to this copy of PROPSHEETPAGEW, so it must stay in place while the page's window exists.
struct PropertySheetPage {
    PROPSHEETPAGEW page{};
    vsd::WString title;
};

namespace vsd::dialogs {

namespace {

constexpr int kTabControlId = 0x3020;

// One running sheet, living on PropertySheetW's stack while the modal dialog runs. It carries out
// what the PageSwitcher asks for (making, notifying and showing pages), while Procedure turns the
// dialog's messages into calls on the switcher. Page index, tab index and the positions in pages_
// and windows_ are the same number.
class Sheet final : public PageHost {
  public:
    Sheet(const PROPSHEETHEADERW& header, std::vector<HPROPSHEETPAGE> pages)
        : header_(header),
          pages_(std::move(pages)),
          windows_(pages_.size(), nullptr),
          switcher_(*this, static_cast<int>(pages_.size())) {}

    static INT_PTR Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    bool CreatePage(int index) override {
        PROPSHEETPAGEW& page = pages_[static_cast<std::size_t>(index)]->page;
        // A failure from here on leaves the page's window null and the switcher's created flag
        // unset, so a later attempt runs the callback again.
        if ((page.dwFlags & PSP_USECALLBACK) && page.pfnCallback &&
            page.pfnCallback(nullptr, PSPCB_CREATE, &page) == 0)
            return false;
        const auto bytes = TemplateResource(page.hInstance, page.pszTemplate);
        if (bytes.empty())
            return false;
        const HWND window = CreateDialogFromTemplate(page.hInstance, bytes, hwnd_, page.pfnDlgProc,
                                                     reinterpret_cast<LPARAM>(&page));
        if (!window)
            return false;
        windows_[static_cast<std::size_t>(index)] = window;
        Layout();
        return true;
    }
    LRESULT Notify(int index, PageEvent event) override {
        // Indexed by PageEvent, so the order must match that enum.
        static const UINT kCodes[] = {PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY, PSN_RESET};
        const HWND window = windows_[static_cast<std::size_t>(index)];
        PSHNOTIFY notice{};
        notice.hdr = {hwnd_, 0, kCodes[static_cast<int>(event)]};
        // A page without a window answers 0, which the switcher takes as consent to any event.
        return window ? SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice)) : 0;
    }
    void ShowPage(int index, bool show) override {
        const HWND window = windows_[static_cast<std::size_t>(index)];
        if (!window)
            return;
        ShowWindow(window, show ? SW_SHOW : SW_HIDE);
        if (show) {
            // TCM_SETCURSEL does not raise TCN_SELCHANGE, so moving the strip along does not start
            // another switch.
            SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
            if (const HWND first = GetNextDlgTabItem(window, nullptr, FALSE))
                SetFocus(first);
        }
    }

    void Initialize(HWND hwnd) {
        hwnd_ = hwnd;
        tabs_ = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | TCS_BOTTOM, 0, 0, 10, 10,
                                hwnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kTabControlId)),
                                nullptr, nullptr);
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = pages_[i]->title.data();
            SendMessageW(tabs_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        Layout();
    }

    // Puts the strip along the bottom and gives every page made so far the rest, so it has to run
    // again after a page is made or the sheet is resized. With a height of 300 and a strip of 20,
    // the strip starts at 280 and the pages are 280 high.
    void Layout() {
        RECT rect{};
        GetWindowRect(hwnd_, &rect);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        const int tab_height = vsd::gdi::Scale(20);
        MoveWindow(tabs_, 0, height - tab_height, width, tab_height, TRUE);
        for (const HWND window : windows_) {
            if (window)
                MoveWindow(window, 0, 0, width, height - tab_height, TRUE);
        }
    }

    HWND CurrentPage() const {
        return switcher_.current() >= 0 ? windows_[static_cast<std::size_t>(switcher_.current())] : nullptr;
    }

    const PROPSHEETHEADERW header_;
    std::vector<HPROPSHEETPAGE> pages_;
    std::vector<HWND> windows_;
    // Declared after pages_, as windows_ is, because both take their size from pages_ in the
    // constructor, whose parameter has been moved from by then.
    PageSwitcher switcher_;
    HWND hwnd_ = nullptr;
    HWND tabs_ = nullptr;
};

// Guards the map alone and is let go before page code runs: a page may send the sheet PSM_
// messages, and each of them takes this lock again through SheetOf.
std::mutex g_sheets_lock;
std::map<HWND, Sheet*>& Sheets() {
    // Never deleted, so a sheet window that goes away during static destruction still finds the
    // map.
    static auto* sheets = new std::map<HWND, Sheet*>;
    return *sheets;
}

Sheet* SheetOf(HWND hwnd) {
    std::lock_guard guard(g_sheets_lock);
    const auto it = Sheets().find(hwnd);
    return it == Sheets().end() ? nullptr : it->second;
}

INT_PTR Sheet::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* sheet = reinterpret_cast<Sheet*>(lparam);
        {
            std::lock_guard guard(g_sheets_lock);
            // Entered before Initialize and SwitchTo, as a page made there may already send
            // messages to the sheet.
            Sheets()[hwnd] = sheet;
        }
        sheet->Initialize(hwnd);
        // A start page out of range is pulled in: 7 with 3 pages becomes 2, and a value that turns
        // negative as an int becomes 0.
        const int start = std::min<int>(static_cast<int>(sheet->header_.nStartPage),
                                        static_cast<int>(sheet->pages_.size()) - 1);
        if (!sheet->switcher_.SwitchTo(std::max(0, start)))
            EndDialog(hwnd, -1);
        return FALSE;  // the start page took the focus
    }
    Sheet* sheet = SheetOf(hwnd);
    if (!sheet)
        return FALSE;
    // A dialog procedure's return value only says whether the message was handled; the sender's
    // answer travels in DWL_MSGRESULT.
    auto answer = [&](LRESULT value) {
        SetWindowLongW(hwnd, DWL_MSGRESULT, static_cast<LONG>(value));
        return TRUE;
    };
    switch (message) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            if (header->hwndFrom == sheet->tabs_ && header->code == TCN_SELCHANGE) {
                const int wanted = static_cast<int>(SendMessageW(sheet->tabs_, TCM_GETCURSEL, 0, 0));
                // The strip has already moved its selection when this arrives, so a refused change
                // has to move it back.
                if (!sheet->switcher_.SwitchTo(wanted))
                    SendMessageW(sheet->tabs_, TCM_SETCURSEL, static_cast<WPARAM>(sheet->switcher_.current()),
                                 0);
                return answer(0);
            }
            return FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                if (sheet->switcher_.Apply())
                    EndDialog(hwnd, 1);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                sheet->switcher_.Reset();
                EndDialog(hwnd, 0);
                return TRUE;
            }
            return FALSE;
        case PSM_SETCURSEL:
            return answer(sheet->switcher_.SwitchTo(static_cast<int>(wparam)) ? TRUE : FALSE);
        case PSM_GETCURRENTPAGEHWND:
            return answer(reinterpret_cast<LRESULT>(sheet->CurrentPage()));
        case PSM_GETTABCONTROL:
            return answer(reinterpret_cast<LRESULT>(sheet->tabs_));
        case PSM_PRESSBUTTON:
            // Posted, so the sender gets its answer before the sheet ends. Any button but PSBTN_OK
            // counts as Cancel.
            PostMessageW(hwnd, WM_COMMAND, wparam == PSBTN_OK ? IDOK : IDCANCEL, 0);
            return answer(TRUE);
        case WM_SIZE:
            sheet->Layout();
            return FALSE;
        case WM_DESTROY: {
            std::lock_guard guard(g_sheets_lock);
            // A parent hears WM_DESTROY before its children, so PSM_ messages that pages send from
            // their own WM_DESTROY find no sheet and go unhandled.
            Sheets().erase(hwnd);
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

}  // namespace vsd::dialogs

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) {
    if (!page || page->dwSize < sizeof(PROPSHEETPAGEW) || (page->dwFlags & PSP_DLGINDIRECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto created = std::make_unique<PropertySheetPage>();
    // A shallow copy: a template name is still the program's string and must last until the page
    // is made. Only the title's text is copied, below.
    created->page = *page;
    if ((page->dwFlags & PSP_USETITLE) && page->pszTitle) {
        if (IS_INTRESOURCE(page->pszTitle)) {
            WCHAR text[256];
            const int length =
                LoadStringW(page->hInstance,
                            static_cast<UINT>(reinterpret_cast<std::uintptr_t>(page->pszTitle)), text, 256);
            created->title.assign(text, static_cast<std::size_t>(length));
        } else {
            created->title = page->pszTitle;
        }
    }
    return created.release();
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page)
        return FALSE;
    // The callback comes before the memory is freed, since it is handed a pointer into it.
    if ((page->page.dwFlags & PSP_USECALLBACK) && page->page.pfnCallback)
        page->page.pfnCallback(nullptr, PSPCB_RELEASE, &page->page);
    std::unique_ptr<PropertySheetPage> owned(page);
    return TRUE;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* header) {
    if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || header->nPages == 0 || !header->phpage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::vector<HPROPSHEETPAGE> pages;
    const bool own_pages = (header->dwFlags & PSH_PROPSHEETPAGE) != 0;
    for (UINT i = 0; i < header->nPages; ++i) {
        // With PSH_PROPSHEETPAGE phpage really points to PROPSHEETPAGEW records, and handles are
        // made for them here; otherwise the program's own handles are taken over.
        const HPROPSHEETPAGE page =
            own_pages ? CreatePropertySheetPageW(&reinterpret_cast<const PROPSHEETPAGEW*>(header->phpage)[i])
                      : header->phpage[i];
        if (!page) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        pages.push_back(page);
    }
    const bool callback = (header->dwFlags & PSH_USECALLBACK) && header->pfnCallback;
    WCHAR title[256] = {};
    if (header->pszCaption && !IS_INTRESOURCE(header->pszCaption)) {
        vsd::WString caption = header->pszCaption;
        // Leaves room for the terminator: 300 characters become 255, and the zero in title[255]
        // ends them.
        caption.resize(std::min<std::size_t>(caption.size(), 255));
        std::copy(caption.begin(), caption.end(), title);
    }
    if (callback) {
        header->pfnCallback(nullptr, PSCB_GETVERSION, COMCTL32_VERSION);
        header->pfnCallback(nullptr, PSCB_GETTITLE, reinterpret_cast<LPARAM>(title));
        // The callback may have filled all 256 characters, so the end is set again.
        title[255] = 0;
    }
    // The sheet fills the screen below the task bar; SHInitDialog in PSCB_INITIALIZED may size it again.
    const RECT area = vsd::dialogs::WorkArea(false);
    const auto units = vsd::dialogs::DefaultDialogUnits();
    const auto bytes =
        vsd::dialogs::TemplateWriter(WS_POPUP | WS_CAPTION,
                                     static_cast<short>(units.FromPixelsX(area.right - area.left)),
                                     static_cast<short>(units.FromPixelsY(area.bottom - area.top)), u"")
            .bytes();
    vsd::dialogs::Sheet sheet(*header, pages);
    const INT_PTR result = vsd::dialogs::DialogBoxWithSetUp(
        header->hInstance, bytes, header->hwndParent, vsd::dialogs::Sheet::Procedure,
        reinterpret_cast<LPARAM>(&sheet), [&](HWND hwnd) {
            SetWindowTextW(hwnd, title);
            // The template's size went through dialog units, so the exact pixels are set here. The
            // Layout that follows uses the handles Initialize stored, so this set-up must run
            // after WM_INITDIALOG; PSCB_INITIALIZED goes last, when title and size are in place
            // for the callback to change.
            MoveWindow(hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
            sheet.Layout();
            if (callback)
                header->pfnCallback(hwnd, PSCB_INITIALIZED, 0);
        });
    // The sheet destroys its pages, as the program handed them over.
    for (const HPROPSHEETPAGE page : pages)
        DestroyPropertySheetPage(page);
    return result;
}
