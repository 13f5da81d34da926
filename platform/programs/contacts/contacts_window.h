// The Contacts application's list ("Contacts"): every contact by name in a scrolling list. A tap opens the
// contact's summary card, a tap-and-hold offers the contact's menu (with the "Main_ContextMenu" extensions),
// the "Menu" soft key the list's menu ("Main_Tools"); the list follows the contact store's notifications.
#pragma once

#include "platform/controls/controls.h"
#include "platform/programs/contacts/contact_list.h"
#include "platform/window/window.h"

namespace vsd::programs {

inline constexpr const WCHAR* kContactsClass = u"Contacts";
inline constexpr const WCHAR* kContactsTitle = u"Contacts";
inline constexpr int kContactsListId = 1001;

class ContactsWindow {
  public:
    // The window with its list and menu bar, shown; null when it cannot be made or the store not reached.
    static HWND Create(HINSTANCE instance);

  private:
    explicit ContactsWindow(HWND hwnd) : hwnd_(hwnd) {}
    static ContactsWindow* Make(HWND hwnd, const CREATESTRUCTW&) { return new ContactsWindow(hwnd); }
    template <class Screen>
    friend LRESULT ScreenProcedure(HWND, UINT, WPARAM, LPARAM);
    static LRESULT ListProcedure(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

    bool OnCreate();
    void OnSize();
    LRESULT OnNotify(const NMHDR& header, LPARAM lparam);
    void OnContextMenu(LPARAM lparam);
    void OnCommand(UINT command);
    void OnContactsChanged();
    void OnDestroy();
    void OpenSummary();
    int Selected() const;
    std::vector<CEOID> Selection() const;

    HWND hwnd_;
    HWND list_ = nullptr;
    HWND menu_bar_ = nullptr;
    HWND summary_ = nullptr;
    ContactList contacts_;
    enum class TapState { kNone, kDown, kHeld };
    TapState tap_ = TapState::kNone;
    LONG_PTR list_procedure_ = 0;  // the list view's own procedure
};

}  // namespace vsd::programs
