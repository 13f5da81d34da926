// The contacts of a test device: the database calls of "Coredll.dll" (missing properties, older property ids,
// buffers, seeking), the object model of "pimstore.dll", a damaged database file, and vCard files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/com/com.h"
#include "platform/contacts/contact_database.h"
#include "platform/contacts/pim.h"
#include "platform/contacts/tests/test_device.h"
#include "platform/contacts/vcard.h"
#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"

namespace {

using vsd::ChangeSource;
using vsd::ContactDatabase;
using vsd::PropertyList;
using vsd::WString;
namespace prop = vsd::contact_property;

using vsd::testing::ContactsDevice;

// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Registering
// it during static initialization puts it in place before any test runs, and all tests of this
// program share the one device.
auto* const g_device = ::testing::AddGlobalTestEnvironment(new ContactsDevice);

// The database calls, found by name as programs find them.
struct Coredll {
    Coredll() {
        module = LoadLibraryW(u"Coredll.dll");
        if (!module)
            return;
        Find("CeMountDBVolEx", &mount);
        Find("CeUnmountDBVol", &unmount);
        Find("CeCreateSession", &create_session);
        Find("CeOpenDatabaseInSession", &open_in_session);
        Find("CeOidGetInfoEx2", &get_info);
        Find("CeSeekDatabaseEx", &seek);
        Find("CeReadRecordProps", &read);
        Find("CeFindFirstDatabaseEx", &find_first);
        Find("CeFindNextDatabaseEx", &find_next);
        Find("CeOpenDatabaseEx", &open);
    }
    // The function pointers point into the library and are dead after this. In ContactsTest the
    // member calls_ is declared first and so destroyed last, after db_ and after TearDown has used
    // it.
    ~Coredll() {
        if (module)
            FreeLibrary(module);
    }
    // F is deduced from the member passed in, so each address is cast to the type declared for
    // that call. One name that is not found turns complete false for good.
    template <class F>
    void Find(const char* name, F* function) {
        *function = reinterpret_cast<F>(GetProcAddress(module, name));
        complete = complete && *function;
    }

    HMODULE module = nullptr;
    // Stays true when the library itself did not load, since no lookup runs then. SetUp therefore
    // tests module as well.
    bool complete = true;
    CeMountDBVolExFunction mount = nullptr;
    CeUnmountDBVolFunction unmount = nullptr;
    CeCreateSessionFunction create_session = nullptr;
    CeOpenDatabaseInSessionFunction open_in_session = nullptr;
    CeOidGetInfoEx2Function get_info = nullptr;
    CeSeekDatabaseExFunction seek = nullptr;
    CeReadRecordPropsFunction read = nullptr;
    CeFindFirstDatabaseExFunction find_first = nullptr;
    CeFindNextDatabaseExFunction find_next = nullptr;
    CeOpenDatabaseExFunction open = nullptr;
};

class ContactsTest : public ::testing::Test {
  protected:
    // The device outlives each test, so records left by the one before are removed here. The
    // counts, the seek to the beginning and the end of enumeration checked below all rely on
    // starting from an empty database.
    void SetUp() override {
        ASSERT_TRUE(calls_.module && calls_.complete);
        std::string error;
        db_ = ContactDatabase::Open(true, &error);
        ASSERT_TRUE(db_) << error;
        for (const CEOID id : db_->RecordIds())
            ASSERT_TRUE(db_->Remove(id, ChangeSource::kDevice));
    }

    // Mounts "\pim.vol" and opens the contacts database in a session; the read position moves on.
    HANDLE OpenContacts() {
        WCHAR volume[] = u"\\pim.vol";
        WCHAR name[] = u"Contacts Database";
        // On failure session_ keeps INVALID_HANDLE_VALUE, and TearDown then neither closes nor
        // unmounts anything.
        if (!calls_.mount(&volume_, volume, nullptr, OPEN_EXISTING))
            return INVALID_HANDLE_VALUE;
        session_ = calls_.create_session(&volume_);
        // oid_ goes in as 0 beside a name, and the caller asks for the database's information by
        // it afterwards, so the open has to fill it in. The returned handle belongs to the test.
        return calls_.open_in_session(session_, &volume_, &oid_, name, nullptr, CEDB_AUTOINCREMENT, nullptr);
    }
    void TearDown() override {
        if (session_ != INVALID_HANDLE_VALUE) {
            // The session was made on the volume, so it is closed before the volume is unmounted.
            CloseHandle(session_);
            calls_.unmount(&volume_);
        }
    }

    // db_ reaches the records directly while calls_ goes through the library, so a test can write
    // by one way and check by the other.
    Coredll calls_;
    std::unique_ptr<ContactDatabase> db_;
    CEGUID volume_{};
    HANDLE session_ = INVALID_HANDLE_VALUE;
    CEOID oid_ = 0;
};

TEST_F(ContactsTest, ReadsPropertiesAndReportsMissingOnes) {
    // An entry holds an id, a number and a text: the SIM kind is the number 2 with no text. The
    // argument true gives the record an identifier; "Bare" is added with false and reads back
    // without one.
    const CEOID anna =
        db_->Add({{prop::kFirstName, 0, u"Anna"}, {prop::kHome, 0, u"111"}, {prop::kSimKind, 2, {}}}, true,
                 ChangeSource::kDevice);
    const CEOID bare = db_->Add({{prop::kLastName, 0, u"Bare"}}, false, ChangeSource::kDevice);
    ASSERT_NE(anna, 0u);
    EXPECT_EQ(anna & vsd::kItemIdBit, vsd::kItemIdBit);
    const HANDLE database = OpenContacts();
    ASSERT_NE(database, INVALID_HANDLE_VALUE);

    CEOIDINFOEX info{};
    // The caller states which layout of the structure it passes before making the call.
    info.wVersion = 1;
    ASSERT_TRUE(calls_.get_info(&volume_, oid_, &info));
    EXPECT_EQ(info.wObjType, OBJTYPE_DATABASE);
    EXPECT_EQ(WString(info.infDatabase.szDbaseName), u"Contacts Database");
    EXPECT_EQ(info.infDatabase.dwNumRecords, 2u);

    // Starting at 99 shows that the seek itself wrote the 0.
    DWORD index = 99;
    EXPECT_EQ(calls_.seek(database, CEDB_SEEK_BEGINNING, 0, 0, &index), anna);
    EXPECT_EQ(index, 0u);
    // The current identifiers and those of older systems read the same data; the identifier holds n.
    CEPROPID ids[] = {prop::kFirstName, 0x3A06001F,        0x3A09001F,
                      prop::kMobile,    prop::kIdentifier, prop::kSimKind};
    // The same count and ids serve every read in this test, so the values come back in the order
    // of ids and can be picked by index.
    WORD count = 6;
    // A null buffer of size 0 with CEDB_ALLOWREALLOC leaves the allocation to the call. The caller
    // then owns a local heap block, which is why LocalSize can measure it and LocalFree ends it.
    BYTE* buffer = nullptr;
    DWORD size = 0;
    ASSERT_EQ(calls_.read(database, CEDB_ALLOWREALLOC, &count, ids, &buffer, &size), anna);
    const auto* values = reinterpret_cast<const CEPROPVAL*>(buffer);
    EXPECT_EQ(WString(values[0].val.lpwstr), u"Anna");
    // The value carries the identifier that was asked for, not the current one it was matched to,
    // so older programs find the id they know.
    EXPECT_EQ(values[1].propid, 0x3A06001Fu);
    EXPECT_EQ(WString(values[1].val.lpwstr), u"Anna");
    EXPECT_EQ(WString(values[2].val.lpwstr), u"111");
    // Anna has no mobile number. The missing property is flagged in its own slot and the read as a
    // whole still succeeds.
    EXPECT_EQ(values[3].wFlags, CEDB_PROPNOTFOUND);
    // The property holds the bare number and the record id adds kItemIdBit to it: with number 5
    // the id would be kItemIdBit | 5.
    EXPECT_EQ(values[4].val.ulVal | vsd::kItemIdBit, anna);
    EXPECT_EQ(values[5].val.ulVal, 2u);
    EXPECT_EQ(LocalSize(buffer), size);

    // The same buffer is reused (and grown) for the next record.
    ASSERT_EQ(calls_.read(database, CEDB_ALLOWREALLOC, &count, ids, &buffer, &size), bare);
    // Growing the buffer may move it, so the pointer is taken again after the read.
    values = reinterpret_cast<const CEPROPVAL*>(buffer);
    EXPECT_EQ(values[4].wFlags, CEDB_PROPNOTFOUND);  // a record without identifier
    // CEDB_AUTOINCREMENT moved the position past both records, so a third read finds none and
    // returns 0.
    EXPECT_EQ(calls_.read(database, CEDB_ALLOWREALLOC, &count, ids, &buffer, &size), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    LocalFree(buffer);

    // Without CEDB_ALLOWREALLOC a small buffer is refused and the size needed is told.
    EXPECT_EQ(calls_.seek(database, CEDB_SEEK_CEOID, anna, 0, &index), anna);
    // Eight bytes cannot hold six values. The caller's array must be left in place, with size
    // raised above 8 to tell what is needed.
    BYTE small[8];
    buffer = small;
    size = sizeof small;
    EXPECT_EQ(calls_.read(database, 0, &count, ids, &buffer, &size), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(size, sizeof small);
    EXPECT_EQ(buffer, small);
    // Only two records were added, so no record carries the number 9999, and a failed seek returns
    // 0.
    EXPECT_EQ(calls_.seek(database, CEDB_SEEK_CEOID, vsd::kItemIdBit | 9999, 0, &index), 0u);
    EXPECT_TRUE(CloseHandle(database));
}

TEST_F(ContactsTest, OlderSystemsFindTheDatabaseInTheObjectStore) {
    db_->Add({{prop::kFirstName, 0, u"Old"}}, true, ChangeSource::kDevice);
    CEGUID store;
    // This identifier stands for the object store, so the test needs neither a mount nor a
    // session, and session_ stays unset for TearDown.
    CREATE_SYSTEMGUID(&store);
    const HANDLE find = calls_.find_first(&store, 0);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    CEOID found = calls_.find_next(find, &store);
    ASSERT_NE(found, 0u);
    // The store holds exactly one database; a 0 ends the enumeration.
    EXPECT_EQ(calls_.find_next(find, &store), 0u);
    CloseHandle(find);
    CEOIDINFOEX info{};
    ASSERT_TRUE(calls_.get_info(&store, found, &info));
    EXPECT_EQ(WString(info.infDatabase.szDbaseName), u"Contacts Database");
    // The database is opened by its object id, with no name. Only one record exists, so if the
    // position moved on, the second read below would return 0 instead of the same record.
    const HANDLE database = calls_.open(&store, &found, nullptr, 0, 0, nullptr);
    ASSERT_NE(database, INVALID_HANDLE_VALUE);
    CEPROPID id = 0x3A06001F;
    WORD count = 1;
    BYTE* buffer = nullptr;
    DWORD size = 0;
    ASSERT_NE(calls_.read(database, CEDB_ALLOWREALLOC, &count, &id, &buffer, &size), 0u);
    EXPECT_EQ(WString(reinterpret_cast<CEPROPVAL*>(buffer)->val.lpwstr), u"Old");
    // Without CEDB_AUTOINCREMENT the position stays.
    EXPECT_NE(calls_.read(database, CEDB_ALLOWREALLOC, &count, &id, &buffer, &size), 0u);
    LocalFree(buffer);
    CloseHandle(database);
}

TEST_F(ContactsTest, RefusesWhatIsNotThere) {
    struct Case {
        const char16_t* volume;
        DWORD flags;
        DWORD error;
    } const cases[] = {
        {u"\\other.vol", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {u"\\pim.vol", CREATE_ALWAYS, ERROR_INVALID_PARAMETER},  // never wipes the contacts
    };
    for (const auto& c : cases) {
        // The call takes a writable string, so each literal is copied first.
        WString volume = c.volume;
        CEGUID guid{};
        EXPECT_FALSE(calls_.mount(&guid, volume.data(), nullptr, c.flags));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // No mount handed out this identifier, so there is no volume to make a session on.
    CEGUID unmounted{1, 2, 3, 4};
    EXPECT_EQ(calls_.create_session(&unmounted), INVALID_HANDLE_VALUE);
    // The handle has to be checked before the other arguments: they are all null here, and the
    // error must still name the handle.
    EXPECT_EQ(calls_.read(INVALID_HANDLE_VALUE, 0, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The volume and session must be good, so that the refusal below can come only from the
    // database name.
    ASSERT_NE(OpenContacts(), INVALID_HANDLE_VALUE);
    WCHAR other[] = u"Appointments Database";
    EXPECT_EQ(calls_.open_in_session(session_, &volume_, nullptr, other, nullptr, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(ContactsTest, ObjectModelReadsWritesAndCounts) {
    // COM is started before the first object is made and ended after the last one is released.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IPimApplication* application = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_PimApplication, nullptr, CLSCTX_INPROC_SERVER, IID_IPimApplication,
                               reinterpret_cast<void**>(&application)),
              S_OK);
    IPimFolder* folder = nullptr;
    // A folder can be had only after Logon. The same request fails here and succeeds three lines
    // on, and an unknown folder number is refused even when logged on.
    EXPECT_EQ(application->GetDefaultFolder(kFolderContacts, &folder), E_UNEXPECTED);  // not logged on
    ASSERT_EQ(application->Logon(nullptr), S_OK);
    EXPECT_EQ(application->GetDefaultFolder(9, &folder), E_INVALIDARG);
    ASSERT_EQ(application->GetDefaultFolder(kFolderContacts, &folder), S_OK);
    IPimItems* items = nullptr;
    ASSERT_EQ(folder->GetItems(&items), S_OK);
    IPimItems2* items2 = nullptr;
    // QueryInterface adds a reference of its own, so items and items2 are each released at the
    // end.
    ASSERT_EQ(items->QueryInterface(IID_IPimItems2, reinterpret_cast<void**>(&items2)), S_OK);

    IPimItem* item = nullptr;
    ASSERT_EQ(items->Add(&item), S_OK);
    // Zeroing the array clears the flags as well, so both entries count as plain values to set.
    CEPROPVAL set[2] = {};
    WCHAR first[] = u"Zoe";
    set[0].propid = 0x3A06001F;  // an older identifier lands on the same field
    set[0].val.lpwstr = first;
    set[1].propid = prop::kSimEntry;
    set[1].val.ulVal = 7;
    ASSERT_EQ(item->SetProps(0, 2, set), S_OK);
    // Starting at 1 shows that GetOid wrote the 0. An item has no id until Save has stored it; the
    // second GetOid then gives the id of the record.
    CEOID oid = 1;
    ASSERT_EQ(item->GetOid(&oid), S_OK);
    EXPECT_EQ(oid, 0u);
    ASSERT_EQ(item->Save(), S_OK);
    ASSERT_EQ(item->GetOid(&oid), S_OK);
    item->Release();
    // Reading through db_ goes round the object model, so this proves that Save reached the
    // database and that 0x3A06001F was stored as kFirstName.
    const auto stored = db_->Read(oid);
    ASSERT_TRUE(stored);
    bool has_first = false;
    for (const auto& value : *stored)
        has_first |= value.id == prop::kFirstName && value.text == u"Zoe";
    EXPECT_TRUE(has_first);

    int count = 0;
    ASSERT_EQ(items2->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    // Items are numbered from 1. With one contact, 2 and 0 are both out of range and 1 is the
    // first and last.
    EXPECT_EQ(items2->GetItem(2, IID_IPimItem, reinterpret_cast<void**>(&item)), E_INVALIDARG);
    EXPECT_EQ(items2->GetItem(0, IID_IPimItem, reinterpret_cast<void**>(&item)), E_INVALIDARG);
    ASSERT_EQ(items2->GetItem(1, IID_IPimItem, reinterpret_cast<void**>(&item)), S_OK);
    CEPROPID ids[] = {prop::kFirstName, prop::kSimEntry, prop::kLastName};
    // As with the database calls, a null pointer and CEDB_ALLOWREALLOC make GetProps allocate, and
    // LocalFree gives the block back.
    CEPROPVAL* values = nullptr;
    ULONG size = 0;
    ASSERT_EQ(item->GetProps(ids, CEDB_ALLOWREALLOC, 3, &values, &size, nullptr), S_OK);
    EXPECT_EQ(WString(values[0].val.lpwstr), u"Zoe");
    EXPECT_EQ(values[1].val.ulVal, 7u);
    EXPECT_EQ(values[2].wFlags, CEDB_PROPNOTFOUND);
    LocalFree(values);
    // Delete removes the record but not the object, whose reference must still be released. The
    // old id then finds nothing.
    ASSERT_EQ(item->Delete(), S_OK);
    item->Release();
    EXPECT_NE(application->GetItemFromOid(oid, &item), S_OK);

    items2->Release();
    items->Release();
    folder->Release();
    application->Release();
    CoUninitialize();
}

// A plain TEST, because the SetUp of ContactsTest would hold the real database open. The same
// damage is met three ways: through ContactDatabase::Open, through the mount call and through
// Logon.
TEST(DamagedDatabase, IsRefusedWithAMessage) {
    const std::filesystem::path file = ContactDatabase::FilePath();
    const std::filesystem::path saved = file.string() + ".saved";
    std::filesystem::rename(file, saved);
    // Files with these endings belong to the database just moved away and must not be paired with
    // the garbage that takes its name. With an error code passed, a failed removal throws nothing.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ec;
        std::filesystem::remove(file.string() + suffix, ec);
    }
    {
        // The block closes the stream, so all 4096 bytes are on disk before the database is
        // opened.
        std::ofstream garbage(file, std::ios::binary);
        garbage << std::string(4096, 'x');
    }
    std::string error;
    EXPECT_FALSE(ContactDatabase::Open(true, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(GetLastError(), ERROR_BADDB);
    {
        Coredll calls;
        ASSERT_TRUE(calls.complete);
        WCHAR volume[] = u"\\pim.vol";
        CEGUID guid{};
        EXPECT_FALSE(calls.mount(&guid, volume, nullptr, OPEN_EXISTING));
        EXPECT_EQ(GetLastError(), ERROR_BADDB);
    }
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IPimApplication* application = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_PimApplication, nullptr, CLSCTX_INPROC_SERVER, IID_IPimApplication,
                               reinterpret_cast<void**>(&application)),
              S_OK);
    // The object model reports the same error code as the calls, wrapped as an HRESULT.
    EXPECT_EQ(application->Logon(nullptr), HRESULT_FROM_WIN32(ERROR_BADDB));
    application->Release();
    CoUninitialize();
    // The garbage is removed first to free the name, and the real database goes back for the tests
    // that follow.
    std::filesystem::remove(file);
    std::filesystem::rename(saved, file);
}

TEST(VCard, ReadsNamesCompaniesAndNumbers) {
    // The cards cover a soft line break inside a name, a third WORK number with no place left, a
    // group prefix, Latin-1 bytes, a card with nothing to store and a folded number.
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:2.1\r\n"
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=\r\n=C3=B6rg\r\n"
        "TEL;HOME;VOICE:+49 1\r\nTEL;CELL:+49 2\r\nTEL:+49 3\r\nTEL;CAR:+49 4\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;;\nFN:Jane Doe\nORG:ACME\\, Inc.;Sales\n"
        "TEL;TYPE=WORK,VOICE:123\nTEL;TYPE=work:456\nTEL;TYPE=WORK:789\nitem1.TEL;TYPE=X-ASSISTANT:55\n"
        "NOTE:passed over\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:=E9t=E9;\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nNOTE:no name, no number\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:Ivanov;Ivan\nTEL;TYPE=CELL:+7\n"
        " 495\nEND:VCARD\n";
    const auto result = vsd::ParseVCards(text);
    ASSERT_EQ(result.error, "");
    // Five cards give four contacts, since the card with only a NOTE is dropped. Index 3 below is
    // therefore Ivanov, the fifth card.
    ASSERT_EQ(result.contacts.size(), 4u);
    // Gives the text of the first match, or "(none)", which keeps an absent property apart from an
    // empty one.
    auto field = [](const PropertyList& contact, CEPROPID id) {
        for (const auto& value : contact) {
            if (value.id == id)
                return value.text;
        }
        return WString(u"(none)");
    };
    struct Case {
        std::size_t contact;
        CEPROPID id;
        const char16_t* text;
    } const cases[] = {
        {0, prop::kLastName, u"Müller"},
        {0, prop::kFirstName, u"Jörg"},
        {0, prop::kHome, u"+49 1"},
        {0, prop::kMobile, u"+49 2"},
        {0, prop::kHome2, u"+49 3"},
        {0, prop::kCar, u"+49 4"},
        {1, prop::kCompany, u"ACME, Inc."},
        {1, prop::kFileAs, u"Jane Doe"},
        {1, prop::kWork, u"123"},
        {1, prop::kWork2, u"456"},
        {1, prop::kAssistant, u"55"},
        {1, prop::kHome, u"(none)"},
        {2, prop::kLastName, u"été"},
        {3, prop::kMobile, u"+7495"},
        // Without FN a card is filed as "Last, First", as a contact typed in on the phone is.
        {0, prop::kFileAs, u"Müller, Jörg"},
        {2, prop::kFileAs, u"été"},
        {3, prop::kFileAs, u"Ivanov, Ivan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field(result.contacts[c.contact], c.id), WString(c.text))
            << c.contact << " " << std::hex << c.id;
}

// Megabyte runs of what made the reader slow (blanks before a value, ';' after a property name, soft line
// breaks of quoted-printable): each reads in one pass and gives what a short one gives.
TEST(VCard, LongRunsOfBlanksParametersAndSoftBreaksReadInOnePass) {
    // 1 << 20 is 1,048,576. The two generated bodies repeat a four-byte piece kRun / 4 times, so
    // they too come to a megabyte, of which 262,144 letters remain once the breaks are gone.
    constexpr std::size_t kRun = 1 << 20;
    struct Case {
        std::string body;
        CEPROPID id;
        WString expected;
    } const cases[] = {
        {"N:" + std::string(kRun, ' ') + "Doe;Jane\n", prop::kLastName, u"Doe"},
        {"TEL" + std::string(kRun, ';') + ":123\n", prop::kHome, u"123"},
        {"N;ENCODING=QUOTED-PRINTABLE:" +
             [&] {
                 std::string breaks;
                 for (std::size_t i = 0; i < kRun / 4; ++i)
                     breaks += "A=\r\n";
                 return breaks;
             }() +
             "B;Jane\n",
         prop::kLastName, WString(kRun / 4, u'A') + u"B"},
        {"FN:" +
             [&] {
                 std::string folds;
                 for (std::size_t i = 0; i < kRun / 4; ++i)
                     folds += "x\r\n ";
                 return folds;
             }() +
             "y\n",
         prop::kFileAs, WString(kRun / 4, u'x') + u"y"},
    };
    for (const auto& c : cases) {
        const auto result = vsd::ParseVCards("BEGIN:VCARD\n" + c.body + "END:VCARD\n");
        ASSERT_EQ(result.error, "");
        ASSERT_EQ(result.contacts.size(), 1u);
        const auto& contact = result.contacts[0];
        const auto found =
            std::find_if(contact.begin(), contact.end(), [&](const auto& v) { return v.id == c.id; });
        ASSERT_NE(found, contact.end());
        // Comparing inside EXPECT_TRUE prints just the length on failure; EXPECT_EQ would print
        // both long texts.
        EXPECT_TRUE(found->text == c.expected) << found->text.size();
    }
}

TEST(VCard, BrokenFilesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    } const cases[] = {
        {"BEGIN:VCARD\nN:A;B\n", "no END"},
        {"BEGIN:VCARD\nN:A;B\nBEGIN:VCARD\n", "inside a card"},
        {"BEGIN:VCARD\nthis line has no colon\nEND:VCARD\n", "line 2"},
    };
    for (const auto& c : cases) {
        const auto result = vsd::ParseVCards(c.text);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.text << " -> " << result.error;
    }
    EXPECT_TRUE(vsd::ParseVCards("").contacts.empty());
}

TEST(VCard, AByteOrderMarkIsPassedOver) {
    // If the mark stayed, the first name would not equal "BEGIN" and the whole card would be
    // ignored without an error, so the count of contacts is the check that matters.
    const auto result = vsd::ParseVCards(
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\nN:Lee;Ann\nTEL:123\nEND:VCARD\n");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.contacts.size(), 1u);
}

}  // namespace
