// A contact's summary card: its name and phone numbers, with "Done" and a "Menu" soft key (its own commands
// and the "Summary_Tools" extensions). It belongs to the list window, which it asks to delete the contact.
#pragma once

#include "platform/programs/contacts/contact_list.h"
#include "platform/window/window.h"

namespace vsd::programs {

inline constexpr const WCHAR* kSummaryClass = u"ContactSummary";

class SummaryCard {
  public:
    // A card owned by `list_window` for the contact; null when it cannot be made.
    static HWND Create(HWND list_window, const ContactEntry& contact);
    // Shows the contact again after a change.
    static void Update(HWND card, const ContactEntry& contact);

  private:
    SummaryCard(HWND hwnd, ContactEntry contact) : hwnd_(hwnd), contact_(std::move(contact)) {}
    // The contact comes with the creation record.
    static SummaryCard* Make(HWND hwnd, const CREATESTRUCTW& create) {
        return new SummaryCard(hwnd, *static_cast<const ContactEntry*>(create.lpCreateParams));
    }
    template <class Screen>
    friend LRESULT ScreenProcedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

    void OnPaint();
    void OnCommand(UINT command);

    HWND hwnd_;
    HWND menu_bar_ = nullptr;
    ContactEntry contact_;
};

}  // namespace vsd::programs
