// The Contacts application: its contact list and its site's selection data in this process, then the program
// on a temporary device's screen with a menu extension that says what it got, driven by taps, holds and keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/data_object.h"
#include "platform/contacts/contact_database.h"
#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/fs/modules.h"
#include "platform/programs/contacts/contact_list.h"
#include "platform/programs/contacts/contacts_window.h"
#include "platform/programs/contacts/selection_site.h"
#include "platform/programs/contacts/summary_card.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/reference_picture.h"
#include "platform/testing/temp_device.h"

namespace vsd::programs {
namespace {

namespace fs = std::filesystem;
namespace property = contact_property;

constexpr int kRowHeight = 16;

// Writes an id the way the probe extension logs it, eight upper-case digits after 0x, so that
// expected log lines can be put together from the ids the store gave out.
WString Hex(CEOID oid) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(oid));
    return FromUtf8(text);
}

// One device for the whole suite: a process keeps its first connection to a device's window server.
class ContactsAppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        root_ = new fs::path(testing::MakeTempDevice("contacts", &error));
        ASSERT_FALSE(root_->empty()) << error;
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\Device", 0, nullptr, 0, 0, nullptr, &key, nullptr);
        // The clock gets a constant text because the test below compares pictures of the screen
        // with stored references.
        const WString clock = u"12:00";
        // The size counts bytes and includes the terminator: five characters and one zero, two
        // bytes each, make 12.
        RegSetValueExW(key, u"ScreenClock", 0, REG_SZ, reinterpret_cast<const BYTE*>(clock.c_str()),
                       static_cast<DWORD>((clock.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    // The order matters: the server is stopped while the device still exists, this process lets go
    // of the device root, and then the directory is removed. The path itself is deleted last
    // because the earlier steps read it.
    static void TearDownTestSuite() {
        testing::RunDeviceTool(*root_, {"stop-server"});
        SetDeviceRootForProcess({});
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete root_;
    }
    // The tests share one device, so contacts left by an earlier test are removed first. Expecting
    // S_OK also requires that COM was not yet initialised on this thread, which holds because
    // TearDown balances the call.
    void SetUp() override {
        std::string error;
        database_ = ContactDatabase::Open(false, &error);
        ASSERT_NE(database_, nullptr) << error;
        for (CEOID record : database_->RecordIds())
            database_->Remove(record, ChangeSource::kDevice);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        database_.reset();
    }
    CEOID Add(const PropertyList& properties) {
        return database_->Add(properties, true, ChangeSource::kDevice);
    }
    // The four contacts cover different cases: a Cyrillic name with two numbers, a Chinese name
    // shown family name first without a space, a company without a person, and a person without
    // numbers. They are added in another order than the list shows, so the sorting is tested too.
    void AddPeople() {
        anna_ = Add({{property::kFirstName, 0, u"Анна"},
                     {property::kLastName, 0, u"Петрова"},
                     {property::kMobile, 0, u"555 0101"},
                     {property::kHome, 0, u"555 0102"}});
        wang_ = Add({{property::kFirstName, 0, u"伟"},
                     {property::kLastName, 0, u"王"},
                     {property::kWork, 0, u"555 0201"}});
        acme_ = Add({{property::kCompany, 0, u"Acme Taxis"}, {property::kCompanyNumber, 0, u"555 0301"}});
        bob_ = Add({{property::kFirstName, 0, u"Bob"}, {property::kLastName, 0, u"Miller"}});
    }
    // Reads the log and deletes it, so a call returns just what was written since the one before.
    // Calling it also serves to throw old entries away. A missing key or value gives an empty
    // string.
    static WString ProbeLog() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"ProbeMenu", 0, 0, &key) != ERROR_SUCCESS)
            return {};
        WCHAR text[2048] = {};
        // One character is held back from the size, so the zeroed buffer stays terminated even
        // when the value fills the rest.
        DWORD size = sizeof text - sizeof(WCHAR), type = 0;
        RegQueryValueExW(key, u"Log", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        RegDeleteValueW(key, u"Log");
        RegCloseKey(key);
        return text;
    }

    static inline fs::path* root_ = nullptr;
    std::unique_ptr<ContactDatabase> database_;
    CEOID anna_ = 0, wang_ = 0, acme_ = 0, bob_ = 0;
};

// Home is expected before Mobile although Anna's mobile number was added first, so the numbers
// follow the list's own order and not that of the properties. An id that is not listed gives -1.
TEST_F(ContactsAppTest, ListsTheContactsByTheirDisplayNamesInOrder) {
    AddPeople();
    ContactList list;
    ASSERT_TRUE(list.Open(nullptr));
    std::vector<WString> names;
    for (const ContactEntry& entry : list.entries())
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<WString>{u"Acme Taxis", u"Bob Miller", u"Анна Петрова", u"王伟"}));
    const ContactEntry& anna = list.entries()[static_cast<std::size_t>(list.IndexOf(anna_))];
    ASSERT_EQ(anna.numbers.size(), 2u);
    EXPECT_EQ(WString(anna.numbers[0].label), u"Home");
    EXPECT_EQ(anna.numbers[0].text, u"555 0102");
    EXPECT_EQ(WString(anna.numbers[1].label), u"Mobile");
    EXPECT_TRUE(list.entries()[static_cast<std::size_t>(list.IndexOf(bob_))].numbers.empty());
    EXPECT_EQ(list.IndexOf(0x80000999), -1);
}

TEST_F(ContactsAppTest, TheSiteAnswersTheSelectionAsItemRefArrayOnly) {
    auto* site = new SelectionSite({0x80000002, 0x80000005});
    IDataObject* data = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
    const auto format_id = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kItemRefArrayFormat));
    EXPECT_EQ(format_id, RegisterClipboardFormatW(u"itemrefarray"));  // one name, one number
    struct Case {
        FORMATETC format;
        HRESULT result;
    };
    // The first request is accepted; the others differ from it in one field, so each error can
    // come from one check only.
    const Case cases[] = {
        {{format_id, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK},
        {{static_cast<CLIPFORMAT>(format_id + 1), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         DV_E_FORMATETC},
        {{format_id, nullptr, 4, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
        {{format_id, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_LINDEX},
        {{format_id, nullptr, DVASPECT_CONTENT, -1, 4}, DV_E_TYMED},
    };
    for (const Case& c : cases) {
        FORMATETC format = c.format;
        STGMEDIUM medium{};
        EXPECT_EQ(data->GetData(&format, &medium), c.result);
        if (c.result != S_OK)
            continue;
        ASSERT_EQ(medium.tymed, TYMED_HGLOBAL);
        EXPECT_EQ(medium.pUnkForRelease, nullptr);
        EXPECT_EQ(GlobalSize(medium.hGlobal), ItemRefArraySize(2));
        const auto* array = static_cast<const ItemRefArray*>(GlobalLock(medium.hGlobal));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->cRefs, 2);
        EXPECT_EQ(*array->rgRefs[0].pType, kContactItemType);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->rgRefs[0].pRef), 0x80000002u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->rgRefs[1].pRef), 0x80000005u);
        // GlobalUnlock returns false when the last lock is gone as well as on failure; the last
        // error, ERROR_SUCCESS here, tells the two apart.
        EXPECT_FALSE(GlobalUnlock(medium.hGlobal));
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        ReleaseStgMedium(&medium);
        EXPECT_EQ(medium.hGlobal, nullptr);
    }
    // Two references are given back: the one from QueryInterface and the one the object was
    // created with.
    data->Release();
    site->Release();
    EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(0x1234)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Runs the real program on the device for the length of a scope: the constructor starts it and
// waits for its window, and the destructor ends the process if it is still there. The window's
// place is read once, so taps assume that it does not move.
class RunningContacts {
  public:
    explicit RunningContacts(const fs::path& root) : root_(root) {
        // Without an overwrite option copy_file throws when the target exists, so a second object
        // on the same device would fail here.
        fs::copy_file(fs::path(VSD_BINARY_DIR) / "bin" / "vsd-poutlook",
                      root / "fs" / "Windows" / "poutlook.exe");
        EXPECT_TRUE(CreateProcessW(u"\\Windows\\poutlook.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &process_));
        CloseHandle(process_.hThread);
        // Up to 3000 tries with 10 ms between them allow about 30 seconds for the start.
        for (int i = 0; i < 3000 && window_ == nullptr; ++i) {
            window_ = FindWindowW(kContactsClass, kContactsTitle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(window_, nullptr);
        GetWindowRect(window_, &place_);
        Settle();
    }
    ~RunningContacts() {
        // A timeout of zero just asks whether the process has ended, so one that left by itself is
        // not terminated.
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
    }
    // A plain pause of 300 ms; the checks after it rely on the program having handled its input by
    // then.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
    // Taps the middle of a row, counted from 0 in display order: row 2 lies 2 * 16 + 8 = 40 pixels
    // below the window's top. A scrolled list would put another contact there.
    void Row(int row, bool hold) {
        testing::Tap(root_, place_.left + 60, place_.top + row * kRowHeight + kRowHeight / 2, hold);
        Settle();
    }
    bool Ended() { return WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0; }
    const RECT& place() const { return place_; }

  private:
    fs::path root_;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    RECT place_{};
};

void ExpectPicture(const std::string& name, const gdi::Pixels& pixels) {
    testing::ExpectMatchesReference("platform/programs/contacts/tests/reference", name, pixels);
}

// Waits for a top-level window of the class with the title.
HWND Wait(LPCWSTR window_class, LPCWSTR title) {
    HWND found = nullptr;
    // Gives up after 500 tries, about 5 seconds, and then returns null, which the callers check.
    for (int i = 0; i < 500 && found == nullptr; ++i) {
        found = FindWindowW(window_class, title);
        if (found == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
}

// The steps build on one another: the extension is registered before the program starts, the card
// opened by a tap is the one later renamed and closed, and each reading of the log empties it for
// the next. A step put in between has to leave the log and the open windows as the following one
// expects.
TEST_F(ContactsAppTest, TheProgramListsCardsAndOffersTheExtensionsCommandsForTheSelection) {
    AddPeople();
    fs::copy_file(fs::path(VSD_BINARY_DIR) / "tests" / "ProbeMenu.dll",
                  *root_ / "fs" / "Windows" / "ProbeMenu.dll");
    {
        // The library is loaded into the test process just to register itself; the program later
        // loads it through COM.
        const HMODULE probe = LoadLibraryW(u"\\Windows\\ProbeMenu.dll");
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(probe, "DllRegisterServer"))(),
                  S_OK);
        FreeLibrary(probe);
        // Throws away the "unloaded" entry that freeing the library has just logged, which would
        // otherwise stand before the first "add".
        ProbeLog();
    }
    RunningContacts contacts(*root_);
    ExpectPicture("contacts_list", testing::ScreenShot(*root_));

    // Tap-and-hold on Bob: his menu, with the extension's command for him alone.
    contacts.Row(1, true);
    ExpectPicture("contacts_context_menu", testing::ScreenShot(*root_));
    // The menu held three items before the extension added its own. No "unloaded" follows yet,
    // because the extensions live as long as the menu is open.
    EXPECT_EQ(ProbeLog(), u"add 3 " + Hex(bob_) + u";");
    const HWND popup = Wait(u"#32768", nullptr);
    ASSERT_NE(popup, nullptr);
    RECT menu{};
    GetWindowRect(popup, &menu);
    testing::Tap(*root_, (menu.left + menu.right) / 2, menu.bottom - 8);  // the last item: the extension's
    RunningContacts::Settle();
    // Verb 0 is the first id of the extension's range less itself. "unloaded" after it shows that
    // the extension was released and its library dropped once the command had run.
    EXPECT_EQ(ProbeLog(), u"invoke " + Hex(bob_) + u" verb 0;unloaded;");

    // A tap opens Anna's card; its menu offers the extension again.
    contacts.Row(2, false);
    ASSERT_NE(Wait(kSummaryClass, u"Анна Петрова"), nullptr);
    ExpectPicture("contacts_summary", testing::ScreenShot(*root_));
    EXPECT_EQ(testing::RunDeviceTool(*root_, {"key", "soft2"}), 0);
    RunningContacts::Settle();
    // The card's menu held two items at that moment, Edit and Delete Contact.
    EXPECT_EQ(ProbeLog(), u"add 2 " + Hex(anna_) + u";");
    // This closes the menu and leaves the card open, which the next check needs.
    EXPECT_EQ(testing::RunDeviceTool(*root_, {"key", "escape"}), 0);
    RunningContacts::Settle();

    // The card and the list follow the contact store.
    ASSERT_TRUE(database_->Change(anna_, {{property::kFirstName, 0, u"Anna"}}, {}, ChangeSource::kDevice));
    // The card's title is the contact's name, so a window with the new title proves that the open
    // card was updated.
    EXPECT_NE(Wait(kSummaryClass, u"Anna Петрова"), nullptr);
    EXPECT_EQ(testing::RunDeviceTool(*root_, {"key", "soft1"}), 0);  // "Done"
    RunningContacts::Settle();
    EXPECT_EQ(FindWindowW(kSummaryClass, nullptr), nullptr);
    ASSERT_TRUE(database_->Remove(acme_, ChangeSource::kDevice));
    RunningContacts::Settle();
    ExpectPicture("contacts_list_changed", testing::ScreenShot(*root_));

    // The same key closed the card before; with the card gone it reaches the list, where it ends
    // the program.
    EXPECT_EQ(testing::RunDeviceTool(*root_, {"key", "soft1"}), 0);  // "Exit"
    EXPECT_TRUE(contacts.Ended());
}

}  // namespace
}  // namespace vsd::programs
