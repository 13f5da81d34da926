// SettingsSheet: the settings program's full-screen property sheet. It holds the engine and the contact
// store only while it is in front, tells the dialer (event "KRMSetting") whenever it becomes active, opens
// the help at the current page's topic, and obeys "Quendar VSD Message" (0 close, 1 come to the front).
#pragma once

#include <vector>

#include "platform/dialogs/property_sheet.h"
#include "settings/settings_context.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {

class SettingsSheet {
  public:
    explicit SettingsSheet(SettingsContext& context) : context_(context) {}
    SettingsSheet(const SettingsSheet&) = delete;
    SettingsSheet& operator=(const SettingsSheet&) = delete;

    // Shows the sheet modally over the program's main window; false when a page or the sheet could not be
    // made.
    bool Show(HWND main_window);

  private:
    static int SheetCallback(HWND sheet, UINT message, LPARAM lparam);
    static UINT PageCallback(HWND, UINT, PROPSHEETPAGEW*) { return 1; }
    static LRESULT SubclassProc(HWND sheet, UINT message, WPARAM wparam, LPARAM lparam);

    void OnInitialized(HWND sheet);
    // The sheet's own procedure always runs after these.
    void OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void OnActivate(WPARAM wparam, LPARAM lparam);
    void OnHelp();
    void OnSettingsMessage(WPARAM command);
    void EndWithCancel();
    // Whether a window is the sheet or belongs to it: its children, the dialogs it owns and their menu bars.
    bool IsOurs(HWND window) const;
    int ChooseStart();

    SettingsContext& context_;
    std::vector<SheetPage> pages_;
    HWND sheet_ = nullptr;
    WNDPROC sheet_procedure_ = nullptr;
};

}  // namespace vsd::settings
