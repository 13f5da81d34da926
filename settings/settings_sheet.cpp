/*
 * Builds the pages, runs them in a modal property sheet and follows the sheet's activation through
 * a subclass. Show sets g_sheet before PropertySheetW, because SheetCallback is called from inside
 * it; PSCB_INITIALIZED then leads to OnInitialized, which installs SubclassProc. From then on a
 * message passes through OnMessage first and the sheet's own procedure afterwards. Activation
 * obtains the engine and the contacts, and leaving for a foreign window gives them up. Closing
 * from here goes through a posted cancel command.
 */
#include "settings/settings_sheet.h"

#include <cstring>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/sync/sync.h"
#include "settings/program_services.h"
#include "settings/settings_rules.h"

namespace vsd::settings {
namespace {

// One sheet per process: the callbacks of the sheet and its subclass find it here.
SettingsSheet* g_sheet = nullptr;

// The sheet's own leave-if-in-the-background request.
constexpr UINT kCloseIfInBackground = WM_USER - 1;

// Returns 0 when the read fails. The objects are freed on both paths, since only their number is
// wanted.
int CountObjects(VSDDBHandle database, int kind) {
    std::int32_t count = 0;
    VSDDBObject* objects = nullptr;
    if (VSDDB_GetAllObject(database, kind, &count, &objects, FALSE, FALSE) != VSDDB_OK)
        count = 0;
    VSDDB_FreeAllObject(database, kind);
    return count;
}

}  // namespace

bool SettingsSheet::Show(HWND main_window) {
    pages_ = SheetPages(context_);
    std::vector<WString> titles;
    std::vector<HPROPSHEETPAGE> made;
    // Each description points into a title's characters, so the reserve keeps the strings from
    // moving as the list grows.
    titles.reserve(pages_.size());
    for (const SheetPage& page : pages_) {
        titles.push_back(context_.Text(page.title_key));
        PROPSHEETPAGEW description{};
        description.dwSize = sizeof description;
        description.dwFlags = PSP_USETITLE | PSP_USECALLBACK;
        description.hInstance = context_.instance();
        description.pszTemplate = MAKEINTRESOURCEW(page.dialog);
        description.pszTitle = titles.back().c_str();
        description.pfnDlgProc = page.procedure;
        description.lParam = reinterpret_cast<LPARAM>(&context_);
        description.pfnCallback = &SettingsSheet::PageCallback;
        const HPROPSHEETPAGE handle = CreatePropertySheetPageW(&description);
        if (handle == nullptr) {
            // Pages pass to the sheet only with PropertySheetW, so the ones already made must be
            // destroyed here.
            for (HPROPSHEETPAGE old : made)
                DestroyPropertySheetPage(old);
            return false;
        }
        made.push_back(handle);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK | PSH_MAXIMIZE;
    header.hwndParent = main_window;
    header.hInstance = context_.instance();
    header.nPages = static_cast<UINT>(made.size());
    header.nStartPage = static_cast<UINT>(ChooseStart());
    header.phpage = made.data();
    header.pfnCallback = &SettingsSheet::SheetCallback;
    g_sheet = this;
    const INT_PTR result = PropertySheetW(&header);
    g_sheet = nullptr;
    sheet_ = nullptr;
    return result >= 0;
}

int SettingsSheet::ChooseStart() {
    StartFacts facts{};
    facts.stored_tags = context_.controller.engine().CountStoredTags();
    facts.contacts = context_.contacts.GetCount();
    facts.sim_page = context_.support_sim() != 0;
    // ChooseStartPage settles on page 0 or 1 before it looks at the object counts, so the database
    // is read only when neither earlier count is positive.
    if (facts.stored_tags <= 0 && facts.contacts <= 0) {
        facts.sim_objects = facts.sim_page ? CountObjects(context_.database(), VSDDB_KIND_SIM) : 0;
        facts.program_objects = CountObjects(context_.database(), VSDDB_KIND_APP);
    }
    return ChooseStartPage(facts);
}

int SettingsSheet::SheetCallback(HWND sheet, UINT message, LPARAM lparam) {
    switch (message) {
        case PSCB_INITIALIZED:
            if (g_sheet != nullptr)
                g_sheet->OnInitialized(sheet);
            return 0;
        case PSCB_GETVERSION:
            return static_cast<int>(COMCTL32_VERSION);
        case PSCB_GETTITLE:
            if (g_sheet != nullptr && lparam != 0) {
                const WString title = g_sheet->context_.Text(u"VoiceSpeedDial");
                auto* buffer = reinterpret_cast<WCHAR*>(lparam);
                // At most 255 characters are copied, which leaves index 255 for the terminator of
                // a cut title.
                const std::size_t count = std::min<std::size_t>(title.size(), 255);
                std::memcpy(buffer, title.data(), count * sizeof(WCHAR));
                buffer[count] = 0;
            }
            return 0;
        default:
            return 0;
    }
}

void SettingsSheet::OnInitialized(HWND sheet) {
    // Set first, because EndWithCancel does nothing while sheet_ is null.
    sheet_ = sheet;
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = sheet;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_EMPTYMENU;
    if (!SHInitDialog(&init)) {
        EndWithCancel();
        return;
    }
    sheet_procedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(sheet, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SettingsSheet::SubclassProc)));
}

LRESULT SettingsSheet::SubclassProc(HWND sheet, UINT message, WPARAM wparam, LPARAM lparam) {
    SettingsSheet* self = g_sheet;
    if (self == nullptr || self->sheet_procedure_ == nullptr)
        return DefWindowProcW(sheet, message, wparam, lparam);
    // Taken before OnMessage runs, so the call below does not depend on what the handlers do to
    // the object.
    const WNDPROC procedure = self->sheet_procedure_;
    self->OnMessage(message, wparam, lparam);
    return CallWindowProcW(procedure, sheet, message, wparam, lparam);
}

void SettingsSheet::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // A settings message of 0 would match WM_NULL, hence the test against 0 in the last case. The
    // close request is dropped if the sheet or a window belonging to it is in the foreground when
    // it arrives.
    if (message == WM_ACTIVATE)
        OnActivate(wparam, lparam);
    else if (message == WM_HELP)
        OnHelp();
    else if (message == kCloseIfInBackground && !IsOurs(GetForegroundWindow()))
        EndWithCancel();
    else if (message == context_.settings_message() && message != 0)
        OnSettingsMessage(wparam);
}

void SettingsSheet::OnActivate(WPARAM wparam, LPARAM lparam) {
    if (LOWORD(wparam) != WA_INACTIVE) {
        // OpenEventW finds only an event that already exists; without one the signal is skipped
        // and activation goes on.
        if (const UniqueHandle event{OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventSettingsActive)})
            SetEvent(event.get());
        if (!context_.controller.EnsureEngine() || !context_.contacts.Open(nullptr, false))
            EndWithCancel();
        return;
    }
    HWND next = reinterpret_cast<HWND>(lparam);
    // The lParam of WM_ACTIVATE can be null, and then the foreground window tells who takes over.
    if (next == nullptr)
        next = GetForegroundWindow();
    // Moving to a dialog the sheet owns keeps the engine and the contacts, so work started from a
    // page can continue there.
    if (IsOurs(next))
        return;
    // The running operation is stopped before the engine is released under it.
    context_.controller.StopOperation();
    context_.controller.ReleaseEngine();
    context_.contacts.Close();
}

void SettingsSheet::OnHelp() {
    const HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0));
    const int current = tabs != nullptr ? static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0)) : -1;
    // The tabs stand in the order of pages_, so the tab index finds the kind. Without a tab
    // control or a selection the index is -1, and kEnable then yields the "Voice Tag" topic.
    const PageKind kind = current >= 0 && current < static_cast<int>(pages_.size())
                              ? pages_[static_cast<std::size_t>(current)].kind
                              : PageKind::kEnable;
    ShowHelp(HelpTopic(kind, context_.Text(u"SIM")));
}

void SettingsSheet::OnSettingsMessage(WPARAM command) {
    if (command == kSettingsClose)
        EndWithCancel();
    else if (command == kSettingsToFront)
        SetForegroundWindow(sheet_);
}

void SettingsSheet::EndWithCancel() {
    // Posted rather than sent, so the handler asking for the close finishes before the sheet acts
    // on it.
    if (sheet_ != nullptr)
        PostMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
}

bool SettingsSheet::IsOurs(HWND window) const {
    // GetParent gives the owner of an owned popup as well as the parent of a child, so both kinds
    // climb to the sheet. A null window is not ours.
    for (HWND up = window; up != nullptr; up = GetParent(up)) {
        if (up == sheet_)
            return true;
    }
    return false;
}

}  // namespace vsd::settings
