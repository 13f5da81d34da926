/*
 * Keeps a log-on to the contact store and a sorted copy of what the contacts window shows. Open
 * logs on, gets the contacts folder and its items, asks for change notices and ends with Reload,
 * which rebuilds the entries from nothing. Close undoes this in reverse. Row numbers and
 * references into the entries hold only until the next Reload or Close; an oid is what identifies
 * a contact across them.
 */
#include "platform/programs/contacts/contact_list.h"

#include <algorithm>
#include <iterator>

#include "platform/contacts/contact_database.h"
#include "platform/contacts/display_name.h"
#include "platform/fs/system.h"

namespace vsd::programs {
namespace {

namespace property = contact_property;

struct NumberField {
    CEPROPID id;
    const WCHAR* label;
};
// The order here is the order of the numbers in each entry. The entries keep the label pointers,
// which stay valid because they point to literals.
constexpr NumberField kNumberFields[] = {
    {property::kHome, u"Home"},
    {property::kMobile, u"Mobile"},
    {property::kWork, u"Work"},
    {property::kHome2, u"Home 2"},
    {property::kWork2, u"Work 2"},
    {property::kCar, u"Car"},
    {property::kRadio, u"Radio"},
    {property::kAssistant, u"Assistant"},
    {property::kCompanyNumber, u"Company"},
};
// ReadEntry hands these values to ContactDisplayName by position, so a change of order here must
// be made there too.
constexpr CEPROPID kNameFields[] = {property::kFirstName, property::kLastName, property::kCompany,
                                    property::kFileAs};
constexpr std::size_t kNames = std::size(kNameFields);

// Gives an empty text for a property that is not found, has another type or holds a null pointer,
// so callers need only one check.
WString TextOf(const CEPROPVAL& value) {
    if ((value.wFlags & CEDB_PROPNOTFOUND) || TypeFromPropID(value.propid) != CEVT_LPWSTR ||
        !value.val.lpwstr)
        return {};
    return value.val.lpwstr;
}

bool ReadEntry(IPimItem& item, ContactEntry& entry) {
    // The four name fields come first and the nine numbers after them, 13 in all. The values are
    // read back by the same index: Home is values[4], Mobile values[5].
    CEPROPID ids[kNames + std::size(kNumberFields)];
    std::copy(std::begin(kNameFields), std::end(kNameFields), ids);
    for (std::size_t i = 0; i < std::size(kNumberFields); ++i)
        ids[kNames + i] = kNumberFields[i].id;
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    const bool read = SUCCEEDED(item.GetOid(&entry.oid)) &&
                      SUCCEEDED(item.GetProps(ids, CEDB_ALLOWREALLOC, static_cast<WORD>(std::size(ids)),
                                              &values, &size, nullptr));
    // Takes the buffer before the result is checked, so it is freed on the early return as well.
    const UniqueLocal<CEPROPVAL> owned(values);
    if (!read || values == nullptr)
        return false;
    entry.name =
        ContactDisplayName(TextOf(values[0]), TextOf(values[1]), TextOf(values[2]), TextOf(values[3]));
    for (std::size_t i = 0; i < std::size(kNumberFields); ++i) {
        WString number = TextOf(values[kNames + i]);
        if (!number.empty())
            entry.numbers.push_back({kNumberFields[i].label, std::move(number)});
    }
    return true;
}

}  // namespace

bool ContactList::Open(HWND window) {
    // Already logged on: the entries are left as they are, and Reload is the way to refresh them.
    if (application_)
        return true;
    ComPtr<IPimItems> items;
    ComPtr<IPimProperties> folder_properties;
    if (FAILED(CoCreateInstance(CLSID_PimApplication, nullptr, CLSCTX_INPROC_SERVER, IID_IPimApplication,
                                application_.PutVoid())) ||
        FAILED(application_->Logon(window)) ||
        FAILED(application_->GetDefaultFolder(kFolderContacts, folder_.Put())) ||
        FAILED(folder_->GetItems(items.Put())) ||
        FAILED(items->QueryInterface(IID_IPimItems2, items_.PutVoid()))) {
        // Drops whatever the failed chain obtained. If application_ stayed set, the next Open
        // would take the log-on as done and return true.
        Close();
        return false;
    }
    // Notices need a window to go to. A folder without IPimProperties doesn't stop Open; the
    // contacts are still read.
    if (window != nullptr &&
        SUCCEEDED(folder_->QueryInterface(IID_IPimProperties, folder_properties.PutVoid()))) {
        CEPROPVAL mask{};
        mask.propid = kFolderNotifications;
        mask.val.ulVal = kNotifyDeviceChanges | kNotifyDesktopChanges;
        folder_properties->SetProps(0, 1, &mask);
    }
    return Reload();
}

// Can be called again, and after a failed Open, because it checks each pointer before using it.
// The destructor relies on this when the window has already closed the list.
void ContactList::Close() {
    if (folder_) {
        ComPtr<IPimProperties> folder_properties;
        if (SUCCEEDED(folder_->QueryInterface(IID_IPimProperties, folder_properties.PutVoid()))) {
            // The mask's value is zero, which turns the notices off while the folder is still
            // held.
            CEPROPVAL mask{};
            mask.propid = kFolderNotifications;
            folder_properties->SetProps(0, 1, &mask);
        }
    }
    items_.Reset();
    folder_.Reset();
    if (application_)
        application_->Logoff();
    application_.Reset();
    entries_.clear();
}

bool ContactList::Reload() {
    entries_.clear();
    int count = 0;
    if (!items_ || FAILED(items_->GetCount(&count)))
        return false;
    // Positions in the store's collection count from 1. A contact that can't be read is left out,
    // so there can be fewer entries than the count.
    for (int position = 1; position <= count; ++position) {
        ComPtr<IPimItem> item;
        ContactEntry entry;
        if (SUCCEEDED(items_->GetItem(position, IID_IPimItem, item.PutVoid())) &&
            ReadEntry(*item.get(), entry))
            entries_.push_back(std::move(entry));
    }
    // Contacts with equal names keep the store's order, so they don't change places from one
    // reload to the next.
    std::stable_sort(entries_.begin(), entries_.end(), [](const ContactEntry& a, const ContactEntry& b) {
        return CompareStringW(LOCALE_USER_DEFAULT, 0, a.name.c_str(), -1, b.name.c_str(), -1) ==
               CSTR_LESS_THAN;
    });
    return true;
}

// Leaves entries_ alone: the contact stays in the list until Reload is called.
bool ContactList::Delete(CEOID oid) {
    ComPtr<IPimItem> item;
    return application_ && SUCCEEDED(application_->GetItemFromOid(oid, item.Put())) &&
           SUCCEEDED(item->Delete());
}

int ContactList::IndexOf(CEOID oid) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].oid == oid)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace vsd::programs
