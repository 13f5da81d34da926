// ContactStore and ContactDbReader on a test device: display names, number lists and their limits, SIM
// contacts, positions, the branches of systems older than CE 5, the raw reader, and item messages reaching a
// window of another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/com_ptr.h"
#include "common/contact_store.h"
#include "platform/contacts/tests/test_device.h"
#include "platform/window/window.h"

// Handed to posix_spawn by Listener, so the child inherits the VSD_DEVICE value that setenv has
// just put there.
extern char** environ;

namespace vsd::testing {
namespace {

namespace prop = vsd::contact_property;

// Registered during static initialisation, before the tests run. The framework takes ownership of
// the environment, so this pointer is for looking up the device's root and must not be deleted.
auto* const g_device = static_cast<ContactsDevice*>(::testing::AddGlobalTestEnvironment(new ContactsDevice));

// Builds the name properties of a contact and leaves out empty texts, so an unused field is
// missing from the record rather than stored empty. Names(u"Ann", u"Lee", u"", u"Lee, Ann") yields
// three properties.
PropertyList Names(const char16_t* first, const char16_t* last, const char16_t* company = u"",
                   const char16_t* file_as = u"") {
    PropertyList list;
    for (const auto& [id, text] : {std::pair{prop::kFirstName, first}, std::pair{prop::kLastName, last},
                                   std::pair{prop::kCompany, company}, std::pair{prop::kFileAs, file_as}}) {
        if (*text)
            list.push_back({id, 0, text});
    }
    return list;
}

// Gives each test an emptied contact database on a system of the version that Version() names. The
// tests write through db_ and read back through the class under test.
class ContactStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Version() is called here and not in a constructor, where a derived fixture's override
        // would not be used yet.
        ASSERT_TRUE(vsd::testing::SetSystemVersion(Version()));
        std::string error;
        db_ = ContactDatabase::Open(true, &error);
        ASSERT_TRUE(db_) << error;
        // The tests compare exact counts and positions, so contacts left by an earlier test would
        // break them.
        ASSERT_TRUE(vsd::testing::ClearContacts(*db_));
    }
    // The version outlives the fixture, so it goes back to 5 for whichever test comes next.
    void TearDown() override { vsd::testing::SetSystemVersion(5); }
    virtual DWORD Version() const { return 5; }

    // With `identify` false the record is stored without an identifier, which the raw reader
    // reports as id 0.
    CEOID Add(PropertyList list, bool identify = true) {
        return db_->Add(list, identify, ChangeSource::kDevice);
    }

    std::unique_ptr<ContactDatabase> db_;
};

// The first rows vary the script of the first name, which picks between "first last" and last
// directly followed by first. The later rows empty the fields one by one to show the fallback:
// personal name, then company, then file-as name, then an empty string.
TEST(ContactDisplayName, FirstLetterDecidesTheOrder) {
    struct Case {
        const char16_t *first, *last, *company, *file_as, *expected;
    } const cases[] = {
        {u"Иван", u"Петров", u"", u"", u"Иван Петров"},  // Cyrillic: first, blank, last
        {u"Ёлка", u"Зимняя", u"", u"", u"Ёлка Зимняя"},  // U+0401
        {u"王", u"李", u"", u"", u"李王"},               // Chinese: last directly followed by first
        {u"สมชาย", u"ใจดี", u"", u"", u"สมชาย ใจดี"},      // Thai
        {u"Émile", u"Zola", u"", u"", u"Émile Zola"},    // Latin-1
        {u"Ωmega", u"Greek", u"", u"", u"GreekΩmega"},   // Greek is not in the rule
        {u"Anna", u"", u"", u"", u"Anna"},               // no blank without a last name
        {u"", u"Smith", u"", u"", u"Smith"},
        {u"", u"", u"Acme", u"Acme Corp", u"Acme"},  // company before file-as
        {u"", u"", u"", u"Filed", u"Filed"},
        {u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vsd::ContactDisplayName(c.first, c.last, c.company, c.file_as), WString(c.expected))
            << vsd::ToUtf8(c.expected);
}

TEST(NumberList, EntriesThatDoNotFitAreLeftOut) {
    const std::pair<WORD, WString> numbers[] = {{1, u"12345"}, {2, u""}, {3, u"678"}};
    // Entries take 2 x (length + 2) bytes: 14 for type 1, 10 for type 3; one is written only below the bytes
    // left, and one left out does not stop the next.
    struct Case {
        // The list starts with a 2-byte count. Size 17 leaves 15 bytes, so the 14-byte entry fits
        // and 16 are used. Size 16 leaves exactly 14, which is not enough, so that entry is
        // skipped and the 10-byte one goes in: 12 used. Size 27 takes both, 2 + 14 + 10 = 26.
        DWORD size;
        DWORD used;
        int count;
        WORD first_type;
    } const cases[] = {
        {0, 0, 0, 0},   {1, 0, 0, 0},   {2, 2, 0, 0},   {12, 2, 0, 0},  {13, 12, 1, 3},
        {16, 12, 1, 3}, {17, 16, 1, 1}, {26, 16, 1, 1}, {27, 26, 2, 1}, {100, 26, 2, 1},
    };
    for (const auto& c : cases) {
        BYTE buffer[100];
        // A non-zero filling keeps untouched bytes from passing for a count or a text terminator.
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(vsd::PackNumberList(numbers, 3, buffer, c.size), c.used) << c.size;
        // Has more room than the two entries that can be stored, the empty number of type 2 being
        // left out, so a surplus entry would show in the count.
        vsd::NumberEntry entries[4];
        ASSERT_EQ(ContactStore::ParseNumberList(buffer, c.used, entries, 4), c.count) << c.size;
        if (c.count > 0) {
            EXPECT_EQ(entries[0].type, c.first_type) << c.size;
        }
        if (c.count == 2) {
            EXPECT_EQ(WString(entries[0].text), u"12345");
            EXPECT_EQ(entries[1].type, 3);
            EXPECT_EQ(WString(entries[1].text), u"678");
        }
    }
}

TEST(NumberList, ParsingStopsAtTheCapacityAndTheEndOfTheBuffer) {
    const std::pair<WORD, WString> numbers[] = {{1, u"11"}, {3, u"333"}};
    BYTE buffer[64];
    const DWORD used = vsd::PackNumberList(numbers, 2, buffer, sizeof buffer);
    vsd::NumberEntry entries[2];
    EXPECT_EQ(ContactStore::ParseNumberList(buffer, used, entries, 1), 1);
    // The list takes 2 + 8 + 10 = 20 bytes. Dropping the last two removes the terminator of "333",
    // and the entry is then not counted.
    EXPECT_EQ(ContactStore::ParseNumberList(buffer, used - 2, entries, 2), 1);  // second text unterminated
    // Five bytes hold the count, one type and half a character, so no entry is complete.
    EXPECT_EQ(ContactStore::ParseNumberList(buffer, 5, entries, 2), 0);
    buffer[0] = 9;  // a count beyond the entries stored
    EXPECT_EQ(ContactStore::ParseNumberList(buffer, used, entries, 2), 2);
    EXPECT_EQ(ContactStore::ParseNumberList(nullptr, used, entries, 2), 0);
}

// The outputs start with junk so that the checks prove a failing call clears them, instead of
// merely leaving them alone. A count of -1 keeps a closed store apart from an empty one, which has
// 0.
TEST_F(ContactStoreTest, ClosedStoreAnswersNothing) {
    ContactStore store;
    WCHAR name[8] = u"junk";
    BYTE list[16] = {7, 7};
    DWORD id = 5;
    EXPECT_FALSE(store.GetContact(vsd::kItemIdBit | 1, name, 8, list, sizeof list));
    EXPECT_EQ(name[0], 0);
    // These two bytes are the list's count; both must be zero for a caller to parse an empty list.
    EXPECT_EQ(list[0] | list[1], 0);
    EXPECT_EQ(store.GetCount(), -1);
    EXPECT_FALSE(store.GetContactAt(0, &id, name, 8, list, sizeof list));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(store.IsSimContact(vsd::kItemIdBit | 1));
    EXPECT_FALSE(store.SetFolderNotifications(3));
    store.Close();
}

// Notifications are a convenience: a store whose notifications cannot be turned on still reads contacts.
TEST_F(ContactStoreTest, OpensWhenNotificationsCannotBeTurnedOn) {
    const CEOID id = Add(Names(u"Ann", u"Lee", u"", u"Lee, Ann"));
    ContactStore store;
    const HWND not_a_window = reinterpret_cast<HWND>(std::uintptr_t{0x7FFF0001});
    ASSERT_TRUE(store.Open(not_a_window, true));
    EXPECT_EQ(store.GetCount(), 1);
    WCHAR name[32] = {};
    EXPECT_TRUE(store.GetContact(id, name, 32, nullptr, 0));
    store.Close();
}

TEST_F(ContactStoreTest, ReadsNamesNumbersAndPositions) {
    PropertyList ivan = Names(u"Иван", u"Петров", u"", u"Petrov, Ivan");
    // Work is stored before home on purpose: the list has to come back in type order, 1 before 3.
    ivan.push_back({prop::kWork, 0, u"333"});
    ivan.push_back({prop::kHome, 0, u"111"});
    const CEOID first = Add(ivan);
    const CEOID company = Add(Names(u"", u"", u"Acme"));
    // A SIM contact with a number and no name at all; its mobile number is read back below as type
    // 2.
    const CEOID sim = Add({{prop::kMobile, 0, u"0170"}, {prop::kSimEntry, 3, {}}, {prop::kSimKind, 2, {}}});
    ContactStore store;
    ASSERT_TRUE(store.Open(nullptr, false));
    EXPECT_TRUE(store.Open(nullptr, false));  // already connected
    ASSERT_EQ(store.GetCount(), 3);

    WCHAR name[64];
    BYTE list[256];
    DWORD used = 0;
    ASSERT_TRUE(store.GetContact(first, name, 64, list, sizeof list, &used));
    EXPECT_EQ(WString(name), u"Иван Петров");
    vsd::NumberEntry entries[9];
    ASSERT_EQ(ContactStore::ParseNumberList(list, used, entries, 9), 2);
    EXPECT_EQ(entries[0].type, 1);  // type order, not the order the numbers were stored in
    EXPECT_EQ(WString(entries[0].text), u"111");
    EXPECT_EQ(entries[1].type, 3);

    // A null list of size 0 asks for the name alone.
    ASSERT_TRUE(store.GetContact(company, name, 64, nullptr, 0));
    EXPECT_EQ(WString(name), u"Acme");
    ASSERT_TRUE(store.GetContact(first, name, 4, nullptr, 0));
    EXPECT_EQ(WString(name), u"Ива");  // cut to capacity - 1
    // Stays switched on for the rest of this test, so the names read further down follow the
    // file-as rule too.
    store.SetUseFileAsName(true);
    ASSERT_TRUE(store.GetContact(first, name, 64, nullptr, 0));
    EXPECT_EQ(WString(name), u"Petrov, Ivan");
    ASSERT_TRUE(store.GetContact(company, name, 64, nullptr, 0));
    EXPECT_EQ(WString(name), u"");  // the file-as name alone, even when empty
    EXPECT_FALSE(store.GetContact(vsd::kItemIdBit | 999, name, 64, list, sizeof list));

    struct NumberCase {
        CEOID id;
        // Accepts two kinds of value: a small number type, such as 1 for home, 2 for mobile and 3
        // for work, or a property identifier, such as 0x3A11001F, which reads the last name here.
        // Types 10 and 11 must be refused.
        DWORD field;
        bool found;
        const char16_t* text;
    } const numbers[] = {
        {first, 1, true, u"111"},
        {first, 3, true, u"333"},
        {first, 2, false, u""},
        {first, 10, false, u""},
        {first, 11, false, u""},
        {sim, 2, true, u"0170"},
        {first, prop::kFirstName, true, u"Иван"},
        {first, 0x3A11001F, true, u"Петров"},
        {company, prop::kCompany, true, u"Acme"},
        {vsd::kItemIdBit | 999, 1, false, u""},
    };
    for (const auto& c : numbers) {
        // Refilled for each row, so an expected empty text shows that a failed lookup cleared the
        // buffer.
        WCHAR text[16] = u"junk";
        EXPECT_EQ(store.GetNumber(c.id, text, 16, c.field), c.found) << c.field;
        EXPECT_EQ(WString(text), c.text) << c.field;
    }

    EXPECT_TRUE(store.IsSimContact(sim));
    EXPECT_FALSE(store.IsSimContact(first));
    EXPECT_FALSE(store.IsSimContact(vsd::kItemIdBit | 999));

    DWORD id = 0;
    // Position 1 is asked for before position 0, so the lookup cannot depend on walking the
    // contacts in order.
    ASSERT_TRUE(store.GetContactAt(1, &id, name, 64, nullptr, 0));
    EXPECT_EQ(id, company);
    ASSERT_TRUE(store.GetContactAt(0, &id, name, 64, nullptr, 0));
    EXPECT_EQ(id, first);
    EXPECT_FALSE(store.GetContactAt(3, &id, name, 64, nullptr, 0));  // index equal to the count
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(store.GetContactAt(-1, &id, name, 64, nullptr, 0));
}

TEST_F(ContactStoreTest, NumbersAreCutTo63Characters) {
    // An entry cut to 63 characters takes 2 x (63 + 2) = 130 bytes, 132 with the count. That is
    // far below the 512 offered, so the cut comes from the length limit and not from the buffer.
    const WString long_number(80, u'7');
    const CEOID id = Add({{prop::kHome, 0, long_number}});
    ContactStore store;
    ASSERT_TRUE(store.Open(nullptr, false));
    BYTE list[512];
    DWORD used = 0;
    ASSERT_TRUE(store.GetContact(id, nullptr, 0, list, sizeof list, &used));
    vsd::NumberEntry entry[1];
    ASSERT_EQ(ContactStore::ParseNumberList(list, used, entry, 1), 1);
    EXPECT_EQ(WString(entry[0].text), long_number.substr(0, 63));
}

// Repeats the fixture with system version 4, which sends ContactStore down its branches for
// systems older than CE 5.
class OlderSystemTest : public ContactStoreTest {
  protected:
    DWORD Version() const override { return 4; }
};

TEST_F(OlderSystemTest, ReadsTheDatabaseWithTheOlderOrderAndNames) {
    // Has a first and a last name but no file-as name, so the name must be put together from the
    // two.
    PropertyList contact = Names(u"Anna", u"Berg");
    for (const auto& [id, text] :
         {std::pair{prop::kHome, u"1"}, std::pair{prop::kMobile, u"2"}, std::pair{prop::kWork, u"3"},
          std::pair{prop::kAssistant, u"8"}, std::pair{prop::kCompanyNumber, u"9"}})
        contact.push_back({id, 0, text});
    const CEOID anna = Add(contact);
    const CEOID company = Add(Names(u"", u"", u"Acme", u"Filed Acme"));
    const CEOID only_company = Add(Names(u"", u"", u"Acme"));
    // 120 digits exceed the limit of this version, which the check below puts at 99 characters
    // against 63 on version 5. Cut to 99 the list needs 204 bytes, so the buffer is not what
    // shortens it.
    const CEOID long_number = Add({{prop::kWork, 0, WString(120, u'5')}});

    ContactStore store;
    ASSERT_TRUE(store.Open(nullptr, false));
    WCHAR name[32];
    BYTE list[512];
    DWORD used = 0;
    ASSERT_TRUE(store.GetContact(anna, name, 32, list, sizeof list, &used));
    EXPECT_EQ(WString(name), u"Anna Berg");
    vsd::NumberEntry entries[9];
    ASSERT_EQ(ContactStore::ParseNumberList(list, used, entries, 9), 4);
    const WORD order[] = {1, 3, 2, 8};  // no company number on older systems
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(entries[i].type, order[i]);
    ASSERT_TRUE(store.GetContact(company, name, 32, nullptr, 0));
    EXPECT_EQ(WString(name), u"Filed Acme");  // first/last, else the file-as name
    ASSERT_TRUE(store.GetContact(only_company, name, 32, nullptr, 0));
    // A company without a file-as name yields no display name on this version, unlike on version
    // 5, where the company is used.
    EXPECT_EQ(WString(name), u"");
    ASSERT_TRUE(store.GetContact(long_number, nullptr, 0, list, sizeof list, &used));
    ASSERT_EQ(ContactStore::ParseNumberList(list, used, entries, 1), 1);
    EXPECT_EQ(WString(entries[0].text).size(), 99u);
    WCHAR number[8];
    // The first 8 is the buffer's capacity and the second the number type. Type 9, stored above as
    // the company number, must not be found on this version.
    EXPECT_TRUE(store.GetNumber(anna, number, 8, 8));
    EXPECT_EQ(WString(number), u"8");
    EXPECT_FALSE(store.GetNumber(anna, number, 8, 9));
    EXPECT_EQ(store.GetCount(), 4);
    EXPECT_FALSE(store.GetContactAt(4, nullptr, name, 32, nullptr, 0));
}

// --- The raw reader ----------------------------------------------------------------------------------------

TEST_F(ContactStoreTest, DbReaderReadsEveryRecord) {
    constexpr int kContacts = 300;
    for (int i = 0; i < kContacts; ++i) {
        const WString n = vsd::FromUtf8(std::to_string(i));
        PropertyList list = Names((u"First" + n).c_str(), u"Last");
        list.push_back({prop::kMobile, 0, u"+" + n});
        // A SIM entry or SIM kind 2 is enough by itself to mark a SIM contact. With 300 records
        // each of the three cases occurs six times, for example 7, 57, 107, 157, 207 and 257.
        // Record 42, the one without an identifier, falls under none of them.
        if (i % 50 == 7)
            list.push_back({prop::kSimEntry, static_cast<DWORD>(i), {}});
        if (i % 50 == 8)
            list.push_back({prop::kSimKind, 2, {}});
        if (i % 50 == 9)
            list.push_back({prop::kSimKind, 1, {}});  // kind 1 is no SIM contact
        Add(list, i != 42);
    }
    vsd::ContactDbReader reader;
    ASSERT_TRUE(reader.Open(nullptr));
    EXPECT_TRUE(reader.Open(nullptr));
    EXPECT_EQ(reader.GetRecordCount(), kContacts);
    ASSERT_TRUE(reader.SeekFirst());
    // The identifiers in stored order are the expected sequence for the loop below, apart from
    // record 42.
    const std::vector<CEOID> ids = db_->RecordIds();
    int read = 0;
    DWORD id;
    // sim_number holds three characters and a terminator, so "+107" must come back as "+10".
    // "First107 Last" has 13 characters and fits into name.
    WCHAR name[16], sim_number[4];
    bool sim;
    while (reader.ReadNext(&id, name, 16, sim_number, 4, &sim)) {
        // Has to precede the use of ids: a reader that failed to stop at the last record would
        // otherwise index past the end of the vector.
        ASSERT_LT(read, kContacts);
        const WString n = vsd::FromUtf8(std::to_string(read));
        EXPECT_EQ(id, read == 42 ? 0u : ids[static_cast<std::size_t>(read)]) << read;  // no identifier: 0
        EXPECT_EQ(WString(name), (u"First" + n + u" Last").substr(0, 15));
        const bool expected_sim = read % 50 == 7 || read % 50 == 8;
        EXPECT_EQ(sim, expected_sim) << read;
        // Every record has a mobile number, but the reader is to hand it out for SIM contacts
        // alone and give an empty text for the others.
        EXPECT_EQ(WString(sim_number), expected_sim ? (u"+" + n).substr(0, 3) : u"") << read;
        ++read;
    }
    EXPECT_EQ(read, kContacts);
    // Again from the start, with null outputs.
    ASSERT_TRUE(reader.SeekFirst());
    EXPECT_TRUE(reader.ReadNext(nullptr, nullptr, 0, nullptr, 0, nullptr));
    reader.Close();
    reader.Close();
    // After Close the reader must answer as one without a database: -1 for the count, and no
    // record.
    EXPECT_EQ(reader.GetRecordCount(), -1);
    EXPECT_FALSE(reader.ReadNext(&id, name, 16, nullptr, 0, &sim));
}

// The raw reader is held to the fallback of ContactDisplayName: company before file-as name, and
// last name first for Chinese.
TEST_F(ContactStoreTest, DbReaderNamesFallBack) {
    Add(Names(u"", u"", u"Acme", u"Filed"));
    Add(Names(u"", u"", u"", u"Filed"));
    Add(Names(u"王", u"李"));
    vsd::ContactDbReader reader;
    ASSERT_TRUE(reader.Open(nullptr));
    ASSERT_TRUE(reader.SeekFirst());
    for (const char16_t* expected : {u"Acme", u"Filed", u"李王"}) {
        WCHAR name[16];
        ASSERT_TRUE(reader.ReadNext(nullptr, name, 16, nullptr, 0, nullptr));
        EXPECT_EQ(WString(name), expected);
    }
    // Three records were added, so the fourth read has to report the end.
    EXPECT_FALSE(reader.ReadNext(nullptr, nullptr, 0, nullptr, 0, nullptr));
}

TEST_F(ContactStoreTest, DbReaderFailsCleanlyWithoutTheDatabase) {
    const std::filesystem::path file = ContactDatabase::FilePath();
    // Lets go of the test's own connection before the file is moved away.
    db_.reset();
    std::filesystem::rename(file, file.string() + ".saved");
    vsd::ContactDbReader reader;
    // EXPECT and not ASSERT: a failure must not leave the test before the last line moves the
    // database back, as later tests need it.
    EXPECT_FALSE(reader.Open(nullptr));
    EXPECT_EQ(reader.GetRecordCount(), -1);
    reader.Close();
    std::filesystem::rename(file.string() + ".saved", file);
}

// --- Item messages -----------------------------------------------------------------------------------------

// The listening program, a child process of the device; its standard output comes back line by line.
class Listener {
  public:
    explicit Listener(const std::filesystem::path& device) {
        int out[2];
        // With O_CLOEXEC neither original pipe end survives into the child program; just the copy
        // made on descriptor 1 does. The pipe therefore ends when the child does.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = std::string(VSD_BINARY_DIR) + "/tests/contact_store_peer";
        char* argv[] = {program.data(), nullptr};
        ::setenv("VSD_DEVICE", device.c_str(), 1);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        // The parent's write end is closed next. While it stayed open, ReadLine would see no end
        // of file after the child died.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Listener() {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal. The peer sits in its message loop and is ended by force, then waitpid
        // collects it.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    // Returns one line without its newline. A read may bring half a line or several, so what
    // follows the newline stays in buffer_ for the next call. The bracketed answers cannot equal a
    // real message line, so a silent or ended child shows up as a readable mismatch.
    std::string ReadLine() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)  // bounds a broken test only
                return "(no answer)";
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return "(ended)";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Keeps the destructor from signalling a process number that has been collected and may
        // since belong to another process.
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Must use the same format as the peer's printf, since the two texts are compared whole:
// Line(0x8100, 0x80000005) gives "0x8100 0x80000005".
std::string Line(UINT message, CEOID id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%X 0x%08X", message, id);
    return text;
}

TEST_F(ContactStoreTest, ChangesReachAWindowOfAnotherProcess) {
    Listener listener(g_device->root);
    // The peer prints this after its store is open. Adding a contact sooner could happen before
    // anyone listens.
    ASSERT_EQ(listener.ReadLine(), "ready");
    const CEOID id = Add(Names(u"Anna", u"Berg"));
    EXPECT_EQ(listener.ReadLine(), Line(0x8100, id));
    ASSERT_TRUE(db_->Change(id, {{prop::kHome, 0, u"1"}}, {}, ChangeSource::kDevice));
    EXPECT_EQ(listener.ReadLine(), Line(0x8102, id));
    // The source of a change selects the message: the same kind of change gives 0x8102 from the
    // device and 0x8107 from the desktop.
    ASSERT_TRUE(db_->Change(id, {{prop::kWork, 0, u"2"}}, {}, ChangeSource::kDesktop));
    EXPECT_EQ(listener.ReadLine(), Line(0x8107, id));

    // A change through the object model of this process reaches it too.
    ContactStore store;
    ASSERT_TRUE(store.Open(nullptr, false));
    {
        // The inner block releases the item and the application before the test goes on to end the
        // listener.
        ComPtr<IPimApplication> application;
        ASSERT_EQ(CoCreateInstance(CLSID_PimApplication, nullptr, CLSCTX_INPROC_SERVER, IID_IPimApplication,
                                   application.PutVoid()),
                  S_OK);
        ASSERT_EQ(application->Logon(nullptr), S_OK);
        ComPtr<IPimItem> item;
        ASSERT_EQ(application->GetItemFromOid(id, item.Put()), S_OK);
        ASSERT_EQ(item->Delete(), S_OK);
        EXPECT_EQ(listener.ReadLine(), Line(0x8101, id));
    }

    // A listener that died is dropped; the next change still reaches the others.
    listener.Kill();
    Listener second(g_device->root);
    ASSERT_EQ(second.ReadLine(), "ready");
    const CEOID next = Add(Names(u"Carl", u""));
    EXPECT_EQ(second.ReadLine(), Line(0x8100, next));
}

// Does nothing of its own: the tests take the messages from the queue with GetMessageW and do not
// dispatch them.
LRESULT RecordProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs the device tool on the test device; its standard output.
std::string RunTool(const std::string& arguments) {
    // The variable is set for this one command, and the quotes keep a device path with blanks in
    // one piece.
    const std::string command =
        "VSD_DEVICE='" + g_device->root.string() + "' " VSD_BINARY_DIR "/bin/vsd-device " + arguments;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe))
            output += chunk;
        // A non-zero exit status leaves a mark in the text, so comparing with "" checks both
        // silence and success.
        if (::pclose(pipe) != 0)
            output += "(failed)";
    }
    return output;
}

// A window of this process that listens; messages come with GetMessageW.
class ListeningWindow {
  public:
    ListeningWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = u"ToolListener";
        RegisterClassW(&wc);
        window = CreateWindowW(u"ToolListener", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ~ListeningWindow() {
        // The window goes first, because a class cannot be unregistered while a window of it
        // exists. Freeing the name lets another object of this type register it again.
        DestroyWindow(window);
        UnregisterClassW(u"ToolListener", nullptr);
    }
    std::string Next() {
        MSG msg;
        // The filter takes just the item messages of this window, and the call blocks until one
        // arrives.
        if (GetMessageW(&msg, window, 0x8100, 0x8107) <= 0)
            return "(none)";
        return Line(msg.message, static_cast<CEOID>(msg.wParam));
    }
    HWND window = nullptr;
};

TEST_F(ContactStoreTest, ChangesOfTheDeviceToolNotify) {
    // Declared before the store, so it is destroyed after it and the window exists for as long as
    // the store may notify it.
    ListeningWindow listener;
    ContactStore store;
    ASSERT_TRUE(store.Open(listener.window, true));
    const std::string added = RunTool("contacts add --first Anna --mobile 0170");
    // Ten characters of identifier and a newline make 11. The later commands use substr(0, 10) to
    // pass the identifier without the newline.
    ASSERT_EQ(added.size(), 11u) << added;  // "0x80000005\n"
    const CEOID id = static_cast<CEOID>(std::stoul(added, nullptr, 16));
    EXPECT_EQ(listener.Next(), Line(0x8100, id));
    EXPECT_FALSE(store.IsSimContact(id));
    // Turning the contact into a SIM contact counts as a change from the device, hence 0x8102
    // next.
    ASSERT_EQ(RunTool("contacts sim " + added.substr(0, 10) + " --index 3"), "");
    EXPECT_EQ(listener.Next(), Line(0x8102, id));
    EXPECT_TRUE(store.IsSimContact(id));
    ASSERT_EQ(RunTool("contacts change " + added.substr(0, 10) + " --work 123 --desktop"), "");
    EXPECT_EQ(listener.Next(), Line(0x8107, id));

    const std::filesystem::path vcf = g_device->root / "cards.vcf";
    // The temporary stream closes at the end of this statement, so the card is completely written
    // before the tool reads it. N lists the last name first, which is why the contact reads "Bo
    // Berg" below.
    std::ofstream(vcf) << "BEGIN:VCARD\nVERSION:3.0\nN:Berg;Bo\nTEL;TYPE=HOME:1\nEND:VCARD\n";
    EXPECT_EQ(RunTool("contacts import '" + vcf.string() + "'"), "imported 1 contact\n");
    const std::string created = listener.Next();
    // The identifier of the imported contact is not known here, so the check covers the message
    // number and the blank after it.
    EXPECT_EQ(created.substr(0, 7), "0x8100 ");
    ASSERT_EQ(RunTool("contacts delete " + added.substr(0, 10)), "");
    EXPECT_EQ(listener.Next(), Line(0x8101, id));
    EXPECT_EQ(store.GetCount(), 1);
    WCHAR name[16];
    ASSERT_TRUE(store.GetContactAt(0, nullptr, name, 16, nullptr, 0));
    EXPECT_EQ(WString(name), u"Bo Berg");
    // The tool's error text is discarded, which leaves the mark that RunTool adds for a failing
    // exit status.
    EXPECT_EQ(RunTool("contacts delete 0x80000999 2>/dev/null"), "(failed)");
}

TEST_F(OlderSystemTest, TheDatabaseNotifiesTheWindowOfTheOpenRequest) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = u"OlderListener";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(u"OlderListener", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        // The block closes the store before the window it notifies is destroyed.
        ContactStore store;
        ASSERT_TRUE(store.Open(window, true));
        const CEOID id = Add(Names(u"Dora", u""));
        MSG msg;
        ASSERT_GT(GetMessageW(&msg, window, 0x8100, 0x8107), 0);
        EXPECT_EQ(msg.message, 0x8100u);
        // The window gets the same message form as on version 5: the contact's identifier in
        // wParam.
        EXPECT_EQ(msg.wParam, id);
    }
    DestroyWindow(window);
    UnregisterClassW(u"OlderListener", nullptr);
}

}  // namespace
}  // namespace vsd::testing
