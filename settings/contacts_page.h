// ContactsPage: the device's contacts (or, on a phone whose contacts live on the card, the tag database's
// contact list), from which a contact's number dialog opens. The list is owner-data: with the contact store
// as source only the count is kept and each row is read when it is painted.
#pragma once

#include <vector>

#include "platform/controls/controls.h"
#include "platform/core/time.h"
#include "platform/dialogs/dialogs.h"
#include "settings/settings_context.h"

namespace vsd::settings {

class ContactsPage {
  public:
    ContactsPage(HWND dialog, LPARAM init_param);
    ~ContactsPage();
    ContactsPage(const ContactsPage&) = delete;
    ContactsPage& operator=(const ContactsPage&) = delete;

    INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    struct DatabaseRow {
        DWORD id;
        WString name;
    };

    BOOL OnInitDialog();
    INT_PTR OnNotify(const NMHDR& header);
    void OnActivated();
    void OnDeactivated();
    void OnTimer();
    void OnSize(int width, int height);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnContextMenu(HWND window, LPARAM point);
    void OnAdd();
    void OnDestroy();

    void Refresh();
    // True when the rows changed.
    bool RefreshFromDatabase();
    bool RefreshFromContactStore();
    void ShowRows();
    int RowCount() const;
    // The contact OID of a row; 0 when there is none.
    DWORD ContactAt(int row);
    void DrawContactRow(const DRAWITEMSTRUCT& item);
    void ShowMessageLabel(const WString& text, bool shown);

    HWND dialog_;
    HWND list_;
    SettingsContext& context_;
    bool from_database_ = false;
    std::vector<DatabaseRow> database_rows_;
    FILETIME database_time_{};
    int contact_count_ = -1;
};

}  // namespace vsd::settings
