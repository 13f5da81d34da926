// The contacts of the Contacts application, read through the contact store's object model: each contact's
// item identifier, its name by the store's display-name rule and its phone numbers, sorted by name. The
// log-on window hears of every change (kItemCreated ... kItemChangedByDesktop) and calls Reload.
#pragma once

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/contacts/pim.h"
#include "platform/core/text.h"

namespace vsd::programs {

struct ContactNumber {
    const WCHAR* label;  // "Home", "Mobile", ...
    WString text;
};

struct ContactEntry {
    CEOID oid = 0;
    WString name;
    std::vector<ContactNumber> numbers;  // in the order Home, Mobile, Work, Home 2, Work 2, Car, ...
};

class ContactList {
  public:
    ContactList() = default;
    ContactList(const ContactList&) = delete;
    ContactList& operator=(const ContactList&) = delete;
    ~ContactList() { Close(); }

    // Logs on with `window` (which then hears of changes) and reads the contacts; false when the store
    // cannot be reached. The thread must be in an apartment.
    bool Open(HWND window);
    void Close();
    // Reads every contact again; false (and no contacts) when the store cannot be read.
    bool Reload();
    bool Delete(CEOID oid);

    const std::vector<ContactEntry>& entries() const { return entries_; }
    // The position of the contact, or -1.
    int IndexOf(CEOID oid) const;

  private:
    ComPtr<IPimApplication> application_;
    ComPtr<IPimFolder> folder_;
    ComPtr<IPimItems2> items_;
    std::vector<ContactEntry> entries_;
};

}  // namespace vsd::programs
