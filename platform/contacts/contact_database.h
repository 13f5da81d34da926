// The contacts database of the device: the SQLite file behind the device file "\pim.vol" (ROOT/fs/pim.vol).
//
// Records hold properties by identifier (platform/contacts/cedb.h). A contact's record id, which is also its
// item identifier in the contact store, is 0x80000000 | n, where n is kept in the contact's property
// 0x01020013. The property identifiers of systems older than CE 5 (first name 0x3A06001F, ...) name the same
// data as the current ones. Every change is committed before the windows that listen hear of it; the
// listening windows of every process of the device are kept in the file itself, so a change made by any
// process reaches all of them, and windows that have gone are dropped.
//
// Several processes may use the file at once (write-ahead log, waits for a busy file). A damaged file is
// refused with a message, never read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/cedb.h"
#include "platform/core/text.h"

namespace vsd {

// Property identifiers of a contact.
namespace contact_property {
inline constexpr CEPROPID kFileAs = 0x0080001F;
inline constexpr CEPROPID kFirstName = 0x0082001F;
inline constexpr CEPROPID kLastName = 0x0084001F;
inline constexpr CEPROPID kCompany = 0x008A001F;
inline constexpr CEPROPID kMobile = 0x0096001F;
inline constexpr CEPROPID kWork = 0x0097001F;
inline constexpr CEPROPID kWork2 = 0x0098001F;
inline constexpr CEPROPID kHome = 0x0099001F;
inline constexpr CEPROPID kHome2 = 0x009A001F;
inline constexpr CEPROPID kCar = 0x009E001F;
inline constexpr CEPROPID kRadio = 0x009F001F;
inline constexpr CEPROPID kCompanyNumber = 0x00A0001F;
inline constexpr CEPROPID kAssistant = 0x00A1001F;
inline constexpr CEPROPID kSimEntry = 0x001B0013;  // present (not 0) on a SIM contact
inline constexpr CEPROPID kIdentifier = 0x01020013;
inline constexpr CEPROPID kSimKind = 0x10000066;  // 2 on a SIM contact
}  // namespace contact_property

inline constexpr DWORD kItemIdBit = 0x80000000;
inline constexpr WCHAR kContactsVolume[] = u"\\pim.vol";
inline constexpr WCHAR kContactsDatabaseName[] = u"Contacts Database";

// The contact store's item messages; wParam is the item identifier.
inline constexpr UINT kItemCreated = 0x8100;
inline constexpr UINT kItemDeleted = 0x8101;
inline constexpr UINT kItemChanged = 0x8102;
inline constexpr UINT kItemCreatedByDesktop = 0x8105;
inline constexpr UINT kItemDeletedByDesktop = 0x8106;
inline constexpr UINT kItemChangedByDesktop = 0x8107;
// What a listening window asks to hear (the contacts folder's notification property is a mask of these).
inline constexpr DWORD kNotifyDeviceChanges = 1;
inline constexpr DWORD kNotifyDesktopChanges = 2;

// Who made a change: the device itself or a desktop synchronisation.
enum class ChangeSource { kDevice, kDesktop };

// The current identifier for an identifier of an older system; others unchanged.
CEPROPID CurrentPropertyId(CEPROPID id);

struct PropertyValue {
    CEPROPID id = 0;
    DWORD number = 0;  // types other than CEVT_LPWSTR
    WString text;      // CEVT_LPWSTR
};
using PropertyList = std::vector<PropertyValue>;

// Packs the requested properties of `record` as an array of CEPROPVAL followed by their texts, the way the
// database calls return them: a property the record lacks gets CEDB_PROPNOTFOUND. With CEDB_ALLOWREALLOC a
// missing or small *buffer is (re)allocated with LocalReAlloc; without it a small buffer fails with
// ERROR_INSUFFICIENT_BUFFER and *size tells the size needed. Null `ids` asks for every property the record
// has.
bool PackProperties(const PropertyList& record, const CEPROPID* ids, WORD count, DWORD flags, BYTE** buffer,
                    DWORD* size);

class ContactDatabase {
  public:
    // Opens the file of this process's device; `create` makes a missing file. Null with a message and the
    // last error (ERROR_FILE_NOT_FOUND, ERROR_BADDB for a damaged file, ...) on failure.
    static std::unique_ptr<ContactDatabase> Open(bool create, std::string* error);
    // ROOT/fs/pim.vol.
    static std::string FilePath();

    ContactDatabase(const ContactDatabase&) = delete;
    ContactDatabase& operator=(const ContactDatabase&) = delete;
    ~ContactDatabase();

    // -1 on failure.
    long Count();
    // Record ids in ascending order, and the one at a 0-based position (0 when there is none).
    std::vector<CEOID> RecordIds();
    CEOID RecordIdAt(long position);
    bool Exists(CEOID record);
    // All properties of the record; nothing when it does not exist (or on failure).
    std::optional<PropertyList> Read(CEOID record);

    // Adds a contact with these properties (and, with `identify`, its identifier property) and notifies. 0 on
    // failure.
    CEOID Add(const PropertyList& properties, bool identify, ChangeSource source);
    // Adds all of them in one transaction (a process killed meanwhile adds none), then notifies each; their
    // record ids, or nothing on failure.
    std::vector<CEOID> AddAll(const std::vector<PropertyList>& contacts, bool identify, ChangeSource source);
    // Sets the given properties (an empty text removes it) and removes `removed`, then notifies.
    bool Change(CEOID record, const PropertyList& set, const std::vector<CEPROPID>& removed,
                ChangeSource source);
    bool Remove(CEOID record, ChangeSource source);

    // Listening windows. `what` is a mask of kNotify*; 0 stops listening.
    bool Listen(HWND window, DWORD what);
    // Posts the message for the change to every listening window that asked for it; drops windows that have
    // gone.
    void Notify(CEOID record, UINT device_message, ChangeSource source);

    // What went wrong last, for people.
    const std::string& last_failure() const { return failure_; }

  private:
    struct Connection;
    explicit ContactDatabase(std::unique_ptr<Connection> connection);
    bool Fail(const char* what, DWORD error);

    std::unique_ptr<Connection> db_;
    std::string failure_;
};

// Puts the contacts database in place on a new device at `root` (the process's device): the file, the
// database library "\Windows\Coredll.dll" and the contact store's application object "\Windows\pimstore.dll"
// with its class registration. The libraries are taken from the folder of the platform library. False with a
// message on failure.
bool InstallContacts(const std::filesystem::path& root, std::string* error);

}  // namespace vsd
