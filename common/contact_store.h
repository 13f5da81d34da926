// Access to the device's contacts: `ContactStore`, one connection to the contact store's object model (or, on
// systems older than CE 5, to the contacts database itself), and `ContactDbReader`, a fast sequential reader
// of the contacts database for full scans.
//
// Number types are the categories of voice tags: 1 Home, 2 Mobile, 3 Work, 4 Home2, 5 Work2, 6 Car, 7 Radio,
// 8 Assistant, 9 Company, 10 no label (no number property), 11 SIM (not a contact property).
//
// A `NumberList` is a contact's numbers packed into a caller's buffer: a 16-bit count, then for each number
// its 16-bit type and its UTF-16 text with a terminator, in type order, only for types with a number. An
// entry of 2 x (length + 2) bytes is written only when that is below the bytes left in the buffer.
#pragma once

#include <string>

#include "common/com_ptr.h"
#include "common/unique_handle.h"
#include "platform/contacts/cedb.h"
#include "platform/contacts/display_name.h"  // ContactDisplayName, the name shown for a contact
#include "platform/contacts/pim.h"
#include "platform/core/text.h"
#include "platform/fs/modules.h"

namespace vsd {

struct NumberEntry {
    WORD type;
    const WCHAR* text;  // points into the NumberList
};

// Copies `text` cut to capacity - 1 characters and terminated; nothing for a null buffer or capacity 0.
void CopyCut(WStringView text, WCHAR* buffer, int capacity);

// A SIM contact: its SIM entry property is there and not 0, or its SIM kind is 2.
bool IsSimRecord(const CEPROPVAL* sim_entry, const CEPROPVAL* sim_kind);

// Builds a NumberList in `buffer` of `size` bytes from (type, number) pairs in order, leaving out empty
// numbers and entries that do not fit; returns the bytes used (0 when not even the count fits).
DWORD PackNumberList(const std::pair<WORD, WString>* numbers, int count, BYTE* buffer, DWORD size);

class ContactStore {
  public:
    ContactStore();
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // Connects (true also when already connected). With `notifications` the window gets the item messages
    // 0x8100 created, 0x8101 deleted, 0x8102 changed (0x8105-0x8107 for desktop synchronisation), wParam the
    // item identifier.
    bool Open(HWND window, bool notifications);
    // Notifications off, everything released; nothing happens when not connected.
    void Close();
    bool IsOpen() const { return static_cast<bool>(application_); }

    // The display name is the file-as name alone when this is on.
    void SetUseFileAsName(bool on) { use_file_as_name_ = on; }

    bool IsSimContact(DWORD item_id);
    // Fills the display name and the NumberList (both may be null); `list_used` gets the bytes used.
    bool GetContact(DWORD item_id, WCHAR* name, int name_capacity, BYTE* number_list, DWORD list_size,
                    DWORD* list_used = nullptr);
    // `field` is a number type 1 to 9 or the property identifier of a name field (first, last, company,
    // file-as name). True when that field is there and not empty.
    bool GetNumber(DWORD item_id, WCHAR* buffer, int capacity, DWORD field);
    // -1 when not connected.
    int GetCount();
    bool GetContactAt(int index, DWORD* item_id, WCHAR* name, int name_capacity, BYTE* number_list,
                      DWORD list_size, DWORD* list_used = nullptr);
    // 3: created, changed and deleted items are reported to the log-on window; 0: off.
    bool SetFolderNotifications(DWORD value);

    // Pairs read from the list: at most its count and `capacity`, stopping at the end of the buffer.
    static int ParseNumberList(const BYTE* number_list, DWORD list_size, NumberEntry* entries, int capacity);

  private:
    bool OlderSystem() const { return major_version_ < 5; }
    bool OpenDatabase(HWND window, bool notifications);
    // The properties of an item through the object model; null when there is no such item.
    UniqueLocal<CEPROPVAL> ReadItem(DWORD item_id, const CEPROPID* ids, WORD count);
    UniqueLocal<CEPROPVAL> ReadRecord(DWORD item_id, const CEPROPID* ids, WORD count);

    DWORD major_version_ = 5;
    bool use_file_as_name_ = false;
    bool com_initialized_ = false;
    ComPtr<IPimApplication> application_;
    ComPtr<IPimFolder> folder_;
    ComPtr<IPimItems> items_;
    ComPtr<IPimItems2> items2_;

    // Older systems only.
    UniqueModule coredll_;
    UniqueFileHandle database_;
    CEOID database_oid_ = 0;
    CENOTIFYREQUEST request_{};
    CeSeekDatabaseFunction seek_ = nullptr;
    CeReadRecordPropsFunction read_ = nullptr;
};

class ContactDbReader {
  public:
    ContactDbReader() = default;
    ~ContactDbReader() { Close(); }
    ContactDbReader(const ContactDbReader&) = delete;
    ContactDbReader& operator=(const ContactDbReader&) = delete;

    // Opens "Contacts Database" on "\pim.vol"; with a window, changes are reported to it.
    bool Open(HWND window);
    long GetRecordCount();
    bool SeekFirst();
    // Reads the current record and moves on; false when nothing more can be read. Any output may be null.
    bool ReadNext(DWORD* item_id, WCHAR* name, int name_capacity, WCHAR* sim_number, int sim_capacity,
                  bool* is_sim);
    // Safe to call twice.
    void Close();

  private:
    UniqueModule coredll_;
    CEGUID volume_{};
    bool mounted_ = false;
    UniqueFileHandle session_;
    UniqueFileHandle database_;
    CEOID database_oid_ = 0;
    CENOTIFYREQUEST request_{};
    CeUnmountDBVolFunction unmount_ = nullptr;
    CeOidGetInfoEx2Function get_info_ = nullptr;
    CeSeekDatabaseExFunction seek_ = nullptr;
    CeReadRecordPropsFunction read_ = nullptr;
};

}  // namespace vsd
