/*
 * Keeps a list of contacts in step with its source by polling, paints the rows and opens the
 * number dialog for the marked one. The source is chosen once, during WM_INITDIALOG, and loading,
 * painting and lookup all branch on that choice. While the page is active a timer drives Refresh,
 * which asks the source for changes and calls ShowRows only when there are some. The list itself
 * holds just a number of rows, so a row's index is the only link from what the user marks to the
 * contact behind it.
 */
#include "settings/contacts_page.h"

#include <algorithm>
#include <vector>

#include "common/owner_draw.h"
#include "common/unique_handle.h"
#include "controls/dialog_object.h"
#include "controls/list_rows.h"
#include "controls/number_dialog.h"
#include "controls/tag_rules.h"
#include "engine/engine_settings.h"
#include "platform/menus/menus.h"
#include "platform/registry/registry.h"
#include "platform/window/paint.h"
#include "settings/settings_resources.h"
#include "settings/settings_rules.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {
namespace {

constexpr UINT_PTR kRefreshTimer = 2;
constexpr UINT kRefreshIntervalMs = 2000;
constexpr int kNameCapacity = 128;

// On a phone whose contacts are kept on the card (FEATURE_RUIM 1), the rows come from the tag database.
bool ContactsFromDatabase() {
    RegistryKey key;
    // A key that cannot be opened selects the contact store, as does any value other than 1.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\PhoneExtendFunction\\CDMA", 0, KEY_READ,
                      key.Receive()) != ERROR_SUCCESS)
        return false;
    return engine::ReadNumberSetting(key.get(), u"FEATURE_RUIM", 0) == 1;
}

// Tests for equality and not for order, so a database replaced by one with an older time counts as
// changed too.
bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

// The list window is looked up here, so the dialog's controls must exist before the page object is
// made.
ContactsPage::ContactsPage(HWND dialog, LPARAM init_param)
    : dialog_(dialog), list_(GetDlgItem(dialog, IDC_CONTACT_LIST)), context_(PageContext(init_param)) {}

ContactsPage::~ContactsPage() = default;

INT_PTR ContactsPage::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lparam));
        case WM_TIMER:
            if (wparam == kRefreshTimer)
                OnTimer();
            return TRUE;
        case WM_SIZE:
            OnSize(LOWORD(static_cast<std::uintptr_t>(lparam)), HIWORD(static_cast<std::uintptr_t>(lparam)));
            return TRUE;
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_CONTEXTMENU:
            OnContextMenu(reinterpret_cast<HWND>(wparam), lparam);
            return TRUE;
        case WM_COMMAND:
            // The item in the row's context menu carries the same identifier as the button, so
            // both lead to OnAdd.
            if (LOWORD(wparam) == IDC_ADD) {
                OnAdd();
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL ContactsPage::OnInitDialog() {
    SetDlgItemTextW(dialog_, IDC_SELECT_CONTACT, context_.Text(u"SelectContact").c_str());
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = ListClientWidth(list_);
    SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    InstallListSubclass(list_);
    SetDlgItemTextW(dialog_, IDC_NO_ITEM, context_.Text(u"NoItem").c_str());
    // Must be set before the first Refresh, which picks its source by it.
    from_database_ = ContactsFromDatabase();
    Refresh();
    return TRUE;
}

INT_PTR ContactsPage::OnNotify(const NMHDR& header) {
    if (header.code == PSN_SETACTIVE) {
        OnActivated();
        return DialogResult(dialog_, 0);
    }
    if (header.code == PSN_KILLACTIVE) {
        OnDeactivated();
        // FALSE lets the page lose the activation; TRUE would hold the user on it.
        return DialogResult(dialog_, FALSE);
    }
    if (header.hwndFrom == list_ && header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Only the change that gives a row the focus counts. Moving from row 2 to row 3 also
        // reports row 2 losing it, and that report is passed over.
        if ((change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED))
            EnableWindow(GetDlgItem(dialog_, IDC_ADD), TRUE);
        return TRUE;
    }
    return FALSE;
}

void ContactsPage::OnActivated() {
    Refresh();
    SetTimer(dialog_, kRefreshTimer, kRefreshIntervalMs, nullptr);
}

void ContactsPage::OnDeactivated() {
    KillTimer(dialog_, kRefreshTimer);
}

void ContactsPage::OnTimer() {
    Refresh();
    // Setting the timer again under the same identifier restarts its interval, so the full two
    // seconds run from the end of a refresh, even a slow one.
    SetTimer(dialog_, kRefreshTimer, kRefreshIntervalMs, nullptr);
}

void ContactsPage::OnSize(int width, int height) {
    const ContactsLayout layout = LayOutContactsPage(width, height, GetScreenDpi().x);
    PlaceControl(list_, layout.list);
    PlaceControl(GetDlgItem(dialog_, IDC_ADD), layout.add);
    PlaceControl(GetDlgItem(dialog_, IDC_SELECT_CONTACT), layout.label);
    MoveWindow(GetDlgItem(dialog_, IDC_NO_ITEM), layout.no_item.x, layout.no_item.y, layout.no_item.width,
               layout.no_item.height, TRUE);
    // Comes after the list has been placed, because the column takes its width from the list's new
    // client area.
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, ListClientWidth(list_));
}

void ContactsPage::OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlID == IDC_CONTACT_LIST)
        DrawContactRow(item);
    else if (item.CtlID == IDC_ADD)
        DrawIconButton(item, context_.instance(), kAddIcons.normal, kAddIcons.disabled);
}

void ContactsPage::DrawContactRow(const DRAWITEMSTRUCT& item) {
    PaintRowGround(item);
    WString name;
    const int row = static_cast<int>(item.itemID);
    // A row outside the loaded ones, or one the store cannot deliver, keeps an empty name; its
    // ground and focus are still painted.
    if (from_database_) {
        if (row >= 0 && row < static_cast<int>(database_rows_.size()))
            name = database_rows_[static_cast<std::size_t>(row)].name;
    } else {
        WCHAR text[kNameCapacity] = {};
        DWORD id = 0;
        if (context_.contacts.GetContactAt(row, &id, text, kNameCapacity, nullptr, 0))
            name = text;
    }
    RECT text_rect = item.rcItem;
    text_rect.left += ScaleX(3);
    // DT_NOPREFIX draws an ampersand in a name as it stands instead of underlining the next
    // letter.
    DrawTextW(item.hDC, name.c_str(), -1, &text_rect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    PaintRowFocus(item);
}

void ContactsPage::OnContextMenu(HWND window, LPARAM point) {
    if (window != list_)
        return;
    // Here a tap beside the rows opens the menu for the marked row too.
    const int row = ContextMenuTarget(list_, point, true, RowCount());
    if (row < 0)
        return;
    const MenuItem add{IDC_ADD, context_.Text(u"AddVoiceTag")};
    TrackRowMenu(list_, row, dialog_, RowMenuPoint(list_, row), std::span(&add, 1));
}

void ContactsPage::OnAdd() {
    const DWORD contact = ContactAt(SelectionMark(list_));
    if (contact == 0)
        return;
    // The dialog is handed only the context, so the chosen contact has to be stored there before
    // it runs.
    context_.current_contact = contact;
    RunNumberDialog(context_.instance(), GetParent(dialog_), context_);
    SetFocus(list_);
}

void ContactsPage::OnDestroy() {
    // A sheet can be closed without PSN_KILLACTIVE reaching the page, so the timer may still be
    // running here.
    KillTimer(dialog_, kRefreshTimer);
    database_rows_.clear();
    RemoveListSubclass(list_);
}

void ContactsPage::Refresh() {
    // Without a change the list is left alone, which spares it a repaint on every tick.
    if (from_database_ ? RefreshFromDatabase() : RefreshFromContactStore())
        ShowRows();
}

bool ContactsPage::RefreshFromDatabase() {
    const VSDDBHandle database = context_.database();
    // While the database is not ready, the rows and the remembered time are dropped so that the
    // first ready call loads afresh. The result is false although the list has changed, because
    // ShowRows would replace the "NotReady" text with "NoItem".
    if (VSDDB_IsDBReady(database, VSDDB_KIND_CONTACT) != 0) {
        database_rows_.clear();
        database_time_ = {};
        SetRowsKeepingSelection(list_, 0);
        ShowMessageLabel(context_.Text(u"NotReady"), true);
        EnableWindow(GetDlgItem(dialog_, IDC_ADD), FALSE);
        return false;
    }
    FILETIME time{};
    VSDDB_GetDBFileTime(database, VSDDB_KIND_CONTACT, &time);
    // An equal time spares the reload only when rows are held. An empty list is read again on
    // every tick, so a read that failed is tried again two seconds later.
    if (SameTime(time, database_time_) && !database_rows_.empty())
        return false;
    database_time_ = time;
    std::int32_t count = 0;
    VSDDBObject* objects = nullptr;
    std::vector<DatabaseRow> rows;
    if (VSDDB_GetAllObject(database, VSDDB_KIND_CONTACT, &count, &objects, TRUE, FALSE) == VSDDB_OK) {
        rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
        // Names are copied because the objects are released right after the loop; a null name
        // becomes an empty one.
        for (std::int32_t i = 0; i < count; ++i)
            rows.push_back({static_cast<DWORD>(objects[i].id), objects[i].name ? objects[i].name : u""});
    }
    VSDDB_FreeAllObject(database, VSDDB_KIND_CONTACT);
    database_rows_ = std::move(rows);
    return true;
}

bool ContactsPage::RefreshFromContactStore() {
    const int count = context_.contacts.GetCount();
    // contact_count_ starts at -1, so a first count of 0 is a change and brings up the empty-list
    // label, while a second 0 is not. A negative count keeps the rows already shown.
    if (count < 0 || count == contact_count_)
        return false;
    contact_count_ = count;
    return true;
}

void ContactsPage::ShowRows() {
    const int count = RowCount();
    // Another number of rows can bring or remove the scroll bar, which alters the width left for
    // the column.
    if (SetRowsKeepingSelection(list_, count))
        SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, ListClientWidth(list_));
    ShowMessageLabel(context_.Text(u"NoItem"), count == 0);
    EnableWindow(GetDlgItem(dialog_, IDC_ADD), count > 0 ? TRUE : FALSE);
}

int ContactsPage::RowCount() const {
    // Before the first successful count the stored value is -1, which is reported here as no rows.
    return from_database_ ? static_cast<int>(database_rows_.size()) : std::max(contact_count_, 0);
}

DWORD ContactsPage::ContactAt(int row) {
    if (row < 0 || row >= RowCount())
        return 0;
    if (from_database_)
        return database_rows_[static_cast<std::size_t>(row)].id;
    DWORD id = 0;
    // The store may have shrunk since it was last counted, so the lookup can fail even for a row
    // within range; OnAdd then does nothing.
    return context_.contacts.GetContactAt(row, &id, nullptr, 0, nullptr, 0) ? id : 0;
}

// The text is set even when the label is being hidden, so an earlier "NotReady" does not linger in
// it.
void ContactsPage::ShowMessageLabel(const WString& text, bool shown) {
    const HWND label = GetDlgItem(dialog_, IDC_NO_ITEM);
    SetWindowTextW(label, text.c_str());
    if (shown)  // over the empty list
        SetWindowPos(label, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(label, shown ? SW_SHOW : SW_HIDE);
}

}  // namespace vsd::settings
