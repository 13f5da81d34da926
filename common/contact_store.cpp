/*
 * Reads contacts by two routes that share the name building, the SIM test and the cut copying of
 * text. ContactStore goes from the application object to its contacts folder and items; below
 * major version 5 it also opens the contacts database and takes names and numbers from there.
 * ContactDbReader mounts a volume, opens a session and the database on it, and reads record after
 * record. Database functions are looked up in Coredll.dll, so their pointers are good only while
 * that library is held. Both Open methods undo a partial start through Close, which releases
 * things before what they depend on.
 */
#include "common/contact_store.h"

#include <algorithm>
#include <cstring>

#include "platform/contacts/contact_database.h"
#include "platform/core/handles.h"
#include "platform/fs/files.h"
#include "platform/fs/system.h"

namespace vsd {
namespace {

namespace prop = contact_property;

// Number types 1 to 9 and their properties on CE 5 and later and on older systems (0: none).
constexpr struct {
    // Type n must stay at index n - 1: GetContact finds the older identifiers by that position.
    WORD type;
    CEPROPID current;
    // With 0 here, GetNumber for type 9 on an older system ends with no identifier and returns
    // false.
    CEPROPID older;
} kNumberFields[] = {
    {1, prop::kHome, 0x3A09001F},  {2, prop::kMobile, 0x3A1C001F},    {3, prop::kWork, 0x3A08001F},
    {4, prop::kHome2, 0x3A2F001F}, {5, prop::kWork2, 0x4007001F},     {6, prop::kCar, 0x3A1E001F},
    {7, prop::kRadio, 0x3A1D001F}, {8, prop::kAssistant, 0x4004001F}, {9, prop::kCompanyNumber, 0},
};
// The order of the numbers in a NumberList of an older system.
constexpr WORD kOlderNumberOrder[] = {1, 3, 2, 4, 5, 6, 7, 8};

// The order first, last, company, file-as is relied on: GetContact picks entries and reads the
// returned values by these positions.
constexpr struct {
    CEPROPID current;
    CEPROPID older;
} kNameFields[] = {
    {prop::kFirstName, 0x3A06001F},
    {prop::kLastName, 0x3A11001F},
    {prop::kCompany, 0x3A16001F},
    {prop::kFileAs, 0x4013001F},
};

constexpr std::size_t kNumberCharsCurrent = 63;  // read into a 64-character buffer
constexpr std::size_t kNumberCharsOlder = 99;

constexpr WCHAR kCoredll[] = u"Coredll.dll";

// The text of a read property, empty when it is missing or not text.
WString TextOf(const CEPROPVAL& value) {
    // The type is tested before the pointer, because val is a union and a number in it would
    // otherwise be followed as an address.
    if ((value.wFlags & CEDB_PROPNOTFOUND) || TypeFromPropID(value.propid) != CEVT_LPWSTR ||
        !value.val.lpwstr)
        return {};
    return WString(value.val.lpwstr);
}

// The value itself may be read only after this returns true; a null pointer counts as missing.
bool Present(const CEPROPVAL* value) {
    return value && !(value->wFlags & CEDB_PROPNOTFOUND);
}

// The cast checks nothing, so the pointer type passed in must match the exported function. The
// result lets callers chain look-ups and stop at the first missing one.
template <class F>
bool Lookup(HMODULE module, const char* name, F* function) {
    *function = reinterpret_cast<F>(GetProcAddress(module, name));
    return *function != nullptr;
}

WString Cut(WString text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

}  // namespace

// Callers also pass an empty text to clear an output before they do anything that can fail.
void CopyCut(WStringView text, WCHAR* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return;
    // The guard above keeps capacity - 1 from going negative, which would turn into a huge size.
    // With capacity 4, "Home" becomes "Hom" and the terminator.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

bool IsSimRecord(const CEPROPVAL* sim_entry, const CEPROPVAL* sim_kind) {
    return (Present(sim_entry) && sim_entry->val.ulVal != 0) ||
           (Present(sim_kind) && sim_kind->val.ulVal == 2);
}

// With a count of 0 the pairs are not touched and may be null; the result is an empty list, which
// is how the callers clear their output.
DWORD PackNumberList(const std::pair<WORD, WString>* numbers, int count, BYTE* buffer, DWORD size) {
    if (!buffer || size < 2)
        return 0;
    WORD entries = 0;
    DWORD used = 2;
    for (int i = 0; i < count; ++i) {
        const WString& text = numbers[i].second;
        if (text.empty())
            continue;
        // Two bytes for the type, two per character and two for the terminator: "+491" takes 2 x
        // (4 + 2) = 12 bytes.
        const std::size_t entry = 2 * (text.size() + 2);
        // The difference cannot wrap, as used never exceeds size. An entry needs at least one byte
        // more than its own length: 12 bytes go into an empty list of 15 bytes but not of 14. A
        // shorter number later on may still fit, so the loop goes on.
        if (entry >= size - used)
            continue;
        const WORD type = numbers[i].first;
        std::memcpy(buffer + used, &type, 2);
        std::memcpy(buffer + used + 2, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        used += static_cast<DWORD>(entry);
        ++entries;
    }
    // The count is written last because only now is it known how many numbers were left out.
    std::memcpy(buffer, &entries, 2);
    return used;
}

// The entries point into the list instead of copying text, so the list must outlive them and stay
// unchanged.
int ContactStore::ParseNumberList(const BYTE* list, DWORD size, NumberEntry* entries, int capacity) {
    if (!list || size < 2 || !entries || capacity <= 0)
        return 0;
    WORD stored = 0;
    std::memcpy(&stored, list, 2);
    int read = 0;
    DWORD at = 2;
    // The stored count alone is not enough to go by: another entry needs at least 4 bytes, a type
    // and a terminator.
    while (read < stored && read < capacity && at + 4 <= size) {
        WORD type = 0;
        std::memcpy(&type, list + at, 2);
        const auto* text = reinterpret_cast<const WCHAR*>(list + at + 2);
        // The text must end inside the buffer.
        DWORD end = at + 2;
        // Both bytes of a character must be 0 to end the text, since plain Latin letters have one
        // zero byte each. For "+491" at offset 4 the terminator is found at 12 and the next entry
        // starts at 14.
        while (end + 2 <= size && (list[end] | list[end + 1]) != 0)
            end += 2;
        // Text without a terminator inside the buffer is dropped along with what follows; the
        // entries before it stay valid.
        if (end + 2 > size)
            break;
        entries[read++] = NumberEntry{type, text};
        at = end + 2;
    }
    return read;
}

// --- ContactStore ----------------------------------------------------------------------------------------

ContactStore::ContactStore() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // When the query fails the default of 5 stays, and the system is treated as a current one.
    if (GetVersionExW(&version))
        major_version_ = version.dwMajorVersion;
}

ContactStore::~ContactStore() {
    Close();
}

bool ContactStore::Open(HWND window, bool notifications) {
    if (IsOpen())
        return true;
    // A successful call, also one that finds COM already initialised on this thread, has to be
    // balanced by CoUninitialize on the same thread. A failure, such as another threading model
    // already in use, does not stop the connection but must not be balanced.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    com_initialized_ = SUCCEEDED(init);
    // Each step uses the object obtained by the one before, and ok skips the remaining steps after
    // the first failure.
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_PimApplication, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IPimApplication, application_.PutVoid()));
    ok = ok && SUCCEEDED(application_->Logon(!OlderSystem() && notifications ? window : nullptr));
    ok = ok && SUCCEEDED(application_->GetDefaultFolder(kFolderContacts, folder_.Put()));
    ok = ok && SUCCEEDED(folder_->GetItems(items_.Put()));
    ok = ok && SUCCEEDED(items_->QueryInterface(IID_IPimItems2, items2_.PutVoid()));
    if (ok && !OlderSystem() && notifications)
        SetFolderNotifications(kNotifyDeviceChanges | kNotifyDesktopChanges);  // the store works without them
    if (ok && OlderSystem())
        ok = OpenDatabase(window, notifications);
    // IsOpen looks only at application_, so a half-made connection has to be taken down or it
    // would pass for an open one.
    if (!ok)
        Close();
    return ok;
}

// Finds the contacts database by name among the databases of the object store and opens it by its
// identifier. On failure it leaves what it has acquired to Open, which calls Close.
bool ContactStore::OpenDatabase(HWND window, bool notifications) {
    CeFindFirstDatabaseExFunction find_first = nullptr;
    CeFindNextDatabaseExFunction find_next = nullptr;
    CeOidGetInfoEx2Function get_info = nullptr;
    CeOpenDatabaseExFunction open = nullptr;
    coredll_.Reset(LoadLibraryW(kCoredll));
    const HMODULE coredll = coredll_.get();
    if (!coredll || !Lookup(coredll, "CeFindFirstDatabaseEx", &find_first) ||
        !Lookup(coredll, "CeFindNextDatabaseEx", &find_next) ||
        !Lookup(coredll, "CeOidGetInfoEx2", &get_info) || !Lookup(coredll, "CeOpenDatabaseEx", &open) ||
        !Lookup(coredll, "CeSeekDatabase", &seek_) || !Lookup(coredll, "CeReadRecordProps", &read_)) {
        return false;
    }
    CEGUID store;
    // This identifier stands for the object store itself, not for a mounted volume.
    CREATE_SYSTEMGUID(&store);
    const UniqueFileHandle find(find_first(&store, 0));
    if (!find)
        return false;
    // Ends at the first match or when the enumeration returns 0. It needs database_oid_ to be 0 at
    // the start, which Close restores.
    for (CEOID oid; !database_oid_ && (oid = find_next(find.get(), &store)) != 0;) {
        CEOIDINFOEX info{};
        info.wVersion = 1;
        // The object type is tested before the name because infDatabase is filled in only for a
        // database.
        if (get_info(&store, oid, &info) && info.wObjType == OBJTYPE_DATABASE &&
            WStringView(info.infDatabase.szDbaseName) == kContactsDatabaseName) {
            database_oid_ = oid;
        }
    }
    if (!database_oid_)
        return false;
    // A member, not a local, so that the address handed to the open call remains valid after this
    // method returns.
    request_ = CENOTIFYREQUEST{sizeof(CENOTIFYREQUEST), window, 1, nullptr, 0};
    // No name is passed, so the database is chosen by the identifier found above.
    database_.Reset(
        open(&store, &database_oid_, nullptr, 0, 0, notifications && window ? &request_ : nullptr));
    return static_cast<bool>(database_);
}

void ContactStore::Close() {
    // This needs the folder, so it comes before the releases below.
    if (folder_ && !OlderSystem())
        SetFolderNotifications(0);
    // In this order: the items before their folder, the folder before the application, which logs off
    // first; the database before the library that opened it; COM last.
    items2_.Reset();
    items_.Reset();
    folder_.Reset();
    if (application_)
        application_->Logoff();
    application_.Reset();
    database_.Reset();
    database_oid_ = 0;
    coredll_.Reset();
    // These point into the library just released and must not be called any more.
    seek_ = nullptr;
    read_ = nullptr;
    // Balances only an initialisation that succeeded; clearing the flag keeps a second Close, such
    // as the destructor's, from doing it again.
    if (com_initialized_)
        CoUninitialize();
    com_initialized_ = false;
}

// The values come back in the order of ids, and callers pick them by position. A property the item
// lacks still has its place, marked as not found.
UniqueLocal<CEPROPVAL> ContactStore::ReadItem(DWORD item_id, const CEPROPID* ids, WORD count) {
    if (!IsOpen())
        return {};
    ComPtr<IPimItem> item;
    if (FAILED(application_->GetItemFromOid(item_id, item.Put())))
        return {};
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    const HRESULT hr = item->GetProps(ids, CEDB_ALLOWREALLOC, count, &values, &size, nullptr);
    // Ownership is taken before the result is tested, so a block allocated by a failing call is
    // freed too.
    UniqueLocal<CEPROPVAL> owned(values);
    if (FAILED(hr))
        return {};
    return owned;
}

UniqueLocal<CEPROPVAL> ContactStore::ReadRecord(DWORD item_id, const CEPROPID* ids, WORD count) {
    // Testing database_ first also guards seek_, which is null until OpenDatabase has run. The
    // seek sets the record that the read below takes.
    if (!database_ || !seek_(database_.get(), CEDB_SEEK_CEOID, item_id, nullptr))
        return {};
    BYTE* buffer = nullptr;
    DWORD size = 0;
    WORD read_count = count;
    const BOOL read =
        read_(database_.get(), CEDB_ALLOWREALLOC, &read_count, const_cast<CEPROPID*>(ids), &buffer, &size);
    UniqueLocal<CEPROPVAL> owned(buffer);
    if (!read)
        return {};
    return owned;
}

// Asks the object model on older systems as well; an item that cannot be read counts as not a SIM
// contact.
bool ContactStore::IsSimContact(DWORD item_id) {
    const CEPROPID ids[] = {prop::kSimEntry, prop::kSimKind};
    const auto values = ReadItem(item_id, ids, 2);
    return values && IsSimRecord(&values.data()[0], &values.data()[1]);
}

bool ContactStore::GetContact(DWORD item_id, WCHAR* name, int name_capacity, BYTE* number_list,
                              DWORD list_size, DWORD* list_used) {
    // Outputs are cleared first, so every failure below leaves an empty name, a list with count 0
    // and 0 bytes used.
    CopyCut(u"", name, name_capacity);
    if (list_used)
        *list_used = 0;
    PackNumberList(nullptr, 0, number_list, list_size);
    if (!IsOpen())
        return false;
    std::pair<WORD, WString> numbers[std::size(kNumberFields)];
    int number_count = 0;
    WString display;
    if (OlderSystem()) {
        // One read: first, last and file-as name, then the eight numbers in their order.
        CEPROPID ids[3 + std::size(kOlderNumberOrder)] = {kNameFields[0].older, kNameFields[1].older,
                                                          kNameFields[3].older};
        // Puts the identifiers in list order, not table order: i = 1 is type 3, so
        // kNumberFields[2].older goes to ids[4], and its text is read back from values[4].
        for (std::size_t i = 0; i < std::size(kOlderNumberOrder); ++i)
            ids[3 + i] = kNumberFields[kOlderNumberOrder[i] - 1].older;
        const auto record = ReadRecord(item_id, ids, static_cast<WORD>(std::size(ids)));
        if (!record)
            return false;
        const CEPROPVAL* values = record.data();
        // The company was not among the properties read, so an empty text takes its place.
        display = ContactDisplayName(TextOf(values[0]), TextOf(values[1]), u"", TextOf(values[2]));
        for (std::size_t i = 0; i < std::size(kOlderNumberOrder); ++i)
            numbers[number_count++] = {kOlderNumberOrder[i], Cut(TextOf(values[3 + i]), kNumberCharsOlder)};
    } else {
        // Four names, then nine numbers: the number at table index i comes back in values[4 + i].
        CEPROPID ids[4 + std::size(kNumberFields)];
        for (std::size_t i = 0; i < 4; ++i)
            ids[i] = kNameFields[i].current;
        for (std::size_t i = 0; i < std::size(kNumberFields); ++i)
            ids[4 + i] = kNumberFields[i].current;
        const auto item = ReadItem(item_id, ids, static_cast<WORD>(std::size(ids)));
        if (!item)
            return false;
        const CEPROPVAL* values = item.data();
        display = use_file_as_name_ ? TextOf(values[3])
                                    : ContactDisplayName(TextOf(values[0]), TextOf(values[1]),
                                                         TextOf(values[2]), TextOf(values[3]));
        for (std::size_t i = 0; i < std::size(kNumberFields); ++i)
            numbers[number_count++] = {kNumberFields[i].type,
                                       Cut(TextOf(values[4 + i]), kNumberCharsCurrent)};
    }
    CopyCut(display, name, name_capacity);
    const DWORD used = PackNumberList(numbers, number_count, number_list, list_size);
    if (list_used)
        *list_used = used;
    return true;
}

// Turns the field into the property identifier this system uses, then reads that single property.
// Type 2 becomes prop::kMobile on a current system and 0x3A1C001F on an older one.
bool ContactStore::GetNumber(DWORD item_id, WCHAR* buffer, int capacity, DWORD field) {
    CopyCut(u"", buffer, capacity);
    CEPROPID id = 0;
    for (const auto& number : kNumberFields) {
        if (number.type == field)
            id = OlderSystem() ? number.older : number.current;
    }
    for (const auto& name : kNameFields) {
        // A name may be asked for by either identifier, so callers need not know which system they
        // run on.
        if (name.current == field || name.older == field)
            id = OlderSystem() ? name.older : name.current;
    }
    // A field that matches nothing, such as type 10 or 11, leaves the identifier 0 and ends here.
    if (!id || !IsOpen())
        return false;
    const auto value = OlderSystem() ? ReadRecord(item_id, &id, 1) : ReadItem(item_id, &id, 1);
    if (!value)
        return false;
    const WString text = TextOf(*value.data());
    CopyCut(text, buffer, capacity);
    // Judged by the text read, not by what was copied, so a null buffer can be used just to ask
    // whether the field is filled.
    return !text.empty();
}

int ContactStore::GetCount() {
    int count = 0;
    if (!items2_ || FAILED(items2_->GetCount(&count)))
        return -1;
    return count;
}

bool ContactStore::GetContactAt(int index, DWORD* item_id, WCHAR* name, int name_capacity, BYTE* number_list,
                                DWORD list_size, DWORD* list_used) {
    if (item_id)
        *item_id = 0;
    CopyCut(u"", name, name_capacity);
    PackNumberList(nullptr, 0, number_list, list_size);
    if (list_used)
        *list_used = 0;
    const int count = GetCount();
    // When not connected the count is -1, so this refuses any index.
    if (index < 0 || index >= count)
        return false;
    ComPtr<IPimItem> item;
    // The collection counts from 1, the callers from 0: index 0 is item 1.
    if (FAILED(items2_->GetItem(index + 1, IID_IPimItem, item.PutVoid())))
        return false;
    CEOID oid = 0;
    if (FAILED(item->GetOid(&oid)))
        return false;
    // Set before the contact is read, so the caller has the identifier even when GetContact fails.
    if (item_id)
        *item_id = oid;
    return GetContact(oid, name, name_capacity, number_list, list_size, list_used);
}

bool ContactStore::SetFolderNotifications(DWORD value) {
    if (!folder_)
        return false;
    ComPtr<IPimProperties> properties;
    if (FAILED(folder_->QueryInterface(IID_IPimProperties, properties.PutVoid())))
        return false;
    CEPROPVAL setting{};
    setting.propid = kFolderNotifications;
    setting.val.ulVal = value;
    return SUCCEEDED(properties->SetProps(0, 1, &setting));
}

// --- ContactDbReader -------------------------------------------------------------------------------------

bool ContactDbReader::Open(HWND window) {
    // An open reader keeps the window it was first opened with; a different one passed now is
    // ignored.
    if (database_)
        return true;
    CeMountDBVolExFunction mount = nullptr;
    CeCreateSessionFunction create_session = nullptr;
    CeOpenDatabaseInSessionFunction open = nullptr;
    coredll_.Reset(LoadLibraryW(kCoredll));
    const HMODULE coredll = coredll_.get();
    // All functions must be found before the first is called. Close depends on it: once mounted_
    // is true, unmount_ is set.
    bool ok = coredll && Lookup(coredll, "CeMountDBVolEx", &mount) &&
              Lookup(coredll, "CeCreateSession", &create_session) &&
              Lookup(coredll, "CeOpenDatabaseInSession", &open) &&
              Lookup(coredll, "CeOidGetInfoEx2", &get_info_) && Lookup(coredll, "CeSeekDatabaseEx", &seek_) &&
              Lookup(coredll, "CeReadRecordProps", &read_) && Lookup(coredll, "CeUnmountDBVol", &unmount_);
    WCHAR volume[] = u"\\pim.vol";
    // OPEN_EXISTING makes a missing volume an error instead of creating an empty one.
    ok = ok && (mounted_ = mount(&volume_, volume, nullptr, OPEN_EXISTING) != FALSE);
    if (ok) {
        session_.Reset(create_session(&volume_));
        ok = static_cast<bool>(session_);
    }
    if (ok) {
        // A copy, terminator included, because the open function takes a pointer to writable text.
        WCHAR name[std::size(kContactsDatabaseName)];
        std::copy_n(kContactsDatabaseName, std::size(name), name);
        request_ = CENOTIFYREQUEST{sizeof(CENOTIFYREQUEST), window, 1, nullptr, 0};
        // With an identifier of 0 the database is found by name, and its identifier is stored for
        // GetRecordCount. CEDB_AUTOINCREMENT moves the position on after each read, which is what
        // lets ReadNext go without a seek.
        database_.Reset(open(session_.get(), &volume_, &database_oid_, name, nullptr, CEDB_AUTOINCREMENT,
                             window ? &request_ : nullptr));
        ok = static_cast<bool>(database_);
    }
    if (!ok)
        Close();
    return ok;
}

// An empty database gives 0; -1 means not open or that the query failed.
long ContactDbReader::GetRecordCount() {
    if (!database_)
        return -1;
    CEOIDINFOEX info{};
    info.wVersion = 1;
    if (!get_info_(&volume_, database_oid_, &info) || info.wObjType != OBJTYPE_DATABASE)
        return -1;
    return static_cast<long>(info.infDatabase.dwNumRecords);
}

bool ContactDbReader::SeekFirst() {
    DWORD index = 0;
    return database_ && seek_(database_.get(), CEDB_SEEK_BEGINNING, 0, 0, &index) != 0;
}

bool ContactDbReader::ReadNext(DWORD* item_id, WCHAR* name, int name_capacity, WCHAR* sim_number,
                               int sim_capacity, bool* is_sim) {
    if (item_id)
        *item_id = 0;
    CopyCut(u"", name, name_capacity);
    CopyCut(u"", sim_number, sim_capacity);
    if (is_sim)
        *is_sim = false;
    if (!database_)
        return false;
    // The code below picks the values by their positions here, 0 to 7, so a change of order must
    // be made in both places.
    CEPROPID ids[] = {prop::kFirstName, prop::kLastName, prop::kCompany,    prop::kFileAs,
                      prop::kMobile,    prop::kSimEntry, prop::kIdentifier, prop::kSimKind};
    WORD count = static_cast<WORD>(std::size(ids));
    BYTE* buffer = nullptr;
    DWORD size = 0;
    const BOOL read = read_(database_.get(), CEDB_ALLOWREALLOC, &count, ids, &buffer, &size);
    const UniqueLocal<CEPROPVAL> record(buffer);
    // The end of the records and a read error look the same to the caller.
    if (!read)
        return false;
    const CEPROPVAL* values = record.data();
    // A record without an identifier yields 0 but still counts as read, so 0 is no sign of the
    // end.
    if (item_id)
        *item_id = Present(&values[6]) ? (values[6].val.ulVal | kItemIdBit) : 0;
    CopyCut(ContactDisplayName(TextOf(values[0]), TextOf(values[1]), TextOf(values[2]), TextOf(values[3])),
            name, name_capacity);
    const bool sim = IsSimRecord(&values[5], &values[7]);
    if (is_sim)
        *is_sim = sim;
    // The mobile number is given out for SIM contacts only; for others the text stays empty.
    if (sim)
        CopyCut(TextOf(values[4]), sim_number, sim_capacity);
    return true;
}

void ContactDbReader::Close() {
    // The database before its session, the volume after both, the library last.
    database_.Reset();
    session_.Reset();
    // Must run while the library is still loaded, as unmount_ points into it.
    if (mounted_)
        unmount_(&volume_);
    mounted_ = false;
    coredll_.Reset();
    // Back to 0 so that the next Open searches by name again.
    database_oid_ = 0;
}

}  // namespace vsd
