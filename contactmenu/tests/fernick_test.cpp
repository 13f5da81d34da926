// Fernick.dll as the Contacts application meets it: loaded from \Windows of a temporary device, created
// through COM, given a site and asked for its menu item and command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/data_object.h"
#include "platform/contacts/contact_database.h"
#include "platform/core/device.h"
#include "platform/fs/modules.h"
#include "platform/menus/menus.h"
#include "platform/programs/contacts/selection_site.h"
#include "platform/registry/registry.h"
#include "platform/shell/context_menu.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;
namespace property = contact_property;

// Written out again instead of taken from the library's header, so a changed class id there makes
// these tests fail.
constexpr CLSID kFernick = {0x2C0E9904, 0xF32D, 0x4F53, {0x87, 0x5F, 0x47, 0x9F, 0x5C, 0xA8, 0x1E, 0x18}};
constexpr const WCHAR* kClassText = u"{2C0E9904-F32D-4f53-875F-479F5CA81E18}";
constexpr const WCHAR* kMenus[] = {kContactsToolsMenu, kContactsListMenu, kContactsSummaryMenu};

// A data object whose "ItemRefArray" holds one item of the given type.
class OtherItemSite final : public ComObject<OtherItemSite, IDataObject> {
  public:
    explicit OtherItemSite(const GUID& type) : type_(type) {}
    HRESULT GetData(FORMATETC*, STGMEDIUM* medium) override {
        // GHND gives a zeroed, movable block, so it has to be locked to get an address to fill.
        const HGLOBAL block = GlobalAlloc(GHND, ItemRefArraySize(1));
        auto* array = static_cast<ItemRefArray*>(GlobalLock(block));
        array->cRefs = 1;
        // The type is handed out by address, so this object must outlive the use of the block. The
        // second field carries a contact id in place of a pointer.
        array->rgRefs[0] = {&type_, reinterpret_cast<void*>(std::uintptr_t{0x80000001})};
        GlobalUnlock(block);
        *medium = {TYMED_HGLOBAL, block, nullptr};
        return S_OK;
    }
    // The extension fetches the selection through GetData alone, so the remaining methods only
    // have to exist.
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return S_OK; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  private:
    friend class ComObject<OtherItemSite, IDataObject>;
    ~OtherItemSite() = default;
    GUID type_;
};

// All tests share one temporary device with the suite installed, while each opens its own database
// connection and registers the library again. A test that changes the device's files must put them
// back, as the one that moves FernickRes.dll away does.
class FernickTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        root_ = new fs::path(testing::MakeTempDevice("fernick", &error));
        ASSERT_FALSE(root_->empty()) << error;
        // The suite as the device tool installs it: the engine, its texts, FernickRes.dll and Fernick.dll in
        // \Windows, which is also the folder of this test's program.
        ASSERT_EQ(testing::RunDeviceTool(*root_, {"install"}), 0);
    }
    static void TearDownTestSuite() {
        // The process is taken off the device before the folder is deleted. The error code
        // overload keeps a failed deletion from throwing.
        SetDeviceRootForProcess({});
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete root_;
    }
    void SetUp() override {
        // S_OK also shows that the test before balanced its initialization: a thread that is
        // already initialized would get S_FALSE.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        std::string error;
        database_ = ContactDatabase::Open(false, &error);
        ASSERT_NE(database_, nullptr) << error;
        // Creating the object through COM depends on these keys, and this restores them whatever
        // an earlier test removed.
        Register(true);
    }
    void TearDown() override {
        database_.reset();
        CoUninitialize();
    }
    // The library's own DllRegisterServer or DllUnregisterServer.
    static HRESULT Register(bool on) {
        // The library is held only for this call. Registering therefore does not keep it loaded,
        // which the checks with Loaded rely on.
        const UniqueModule module(LoadLibraryW(u"\\Windows\\Fernick.dll"));
        EXPECT_TRUE(module);
        const auto call = reinterpret_cast<DllRegisterServerFunction>(
            GetProcAddress(module.get(), on ? "DllRegisterServer" : "DllUnregisterServer"));
        // A missing export shows up as E_FAIL instead of a call through a null pointer.
        return call ? call() : E_FAIL;
    }
    // Reads a key's default value. A missing key and a value that is not text each give a marker
    // in parentheses, so a failed comparison tells which it was.
    static WString DefaultText(HKEY root, const WString& path) {
        RegistryKey key;
        if (RegOpenKeyExW(root, path.c_str(), 0, 0, key.Receive()) != ERROR_SUCCESS)
            return u"(none)";
        WCHAR text[MAX_PATH] = {};
        // One character is held back so that the zeroed array stays terminated: 260 characters are
        // 520 bytes, of which 518 may be filled.
        DWORD size = sizeof text - sizeof(WCHAR), type = 0;
        RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        return type == REG_SZ ? WString(text) : u"(not text)";
    }
    // The values come in a fixed order, which the expected lists follow: the class key, its server
    // key, then the three menu keys.
    static std::vector<WString> Registration() {
        std::vector<WString> values{
            DefaultText(HKEY_CLASSES_ROOT, WString(u"CLSID\\") + kClassText),
            DefaultText(HKEY_CLASSES_ROOT, WString(u"CLSID\\") + kClassText + u"\\InprocServer32")};
        for (LPCWSTR menu : kMenus)
            values.push_back(DefaultText(
                HKEY_LOCAL_MACHINE, WString(kContactsExtensionsKey) + u"\\" + menu + u"\\" + kClassText));
        return values;
    }
    // Goes the whole way through the registry, DllGetClassObject and the class factory. A failure
    // is recorded but gives a null pointer, so a caller that goes on should check it.
    static ComPtr<IContextMenu> Create() {
        ComPtr<IContextMenu> menu;
        EXPECT_EQ(CoCreateInstance(kFernick, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, menu.PutVoid()),
                  S_OK);
        return menu;
    }
    static void SetSite(IContextMenu* menu, IUnknown* site) {
        // The two interfaces are separate bases of the object, so the second is reached by asking
        // for it, not by a cast.
        ComPtr<IObjectWithSite> with_site;
        ASSERT_EQ(menu->QueryInterface(IID_IObjectWithSite, with_site.PutVoid()), S_OK);
        EXPECT_EQ(with_site->SetSite(site), S_OK);
    }
    // Gives the menu a site made for it; the extension keeps the only reference.
    static void SetNewSite(IContextMenu* menu, IUnknown* made) {
        const ComPtr<IUnknown> site(made);
        SetSite(menu, site.get());
    }
    // GetModuleHandleW adds no reference, so asking does not itself keep the library loaded.
    static bool Loaded() { return GetModuleHandleW(u"\\Windows\\Fernick.dll") != nullptr; }
    // The number is what decides between an enabled and a grayed item. "Anna" is also the file-as
    // name, which the extension's store is told to use as the contact's name.
    CEOID AddContact(bool with_number) {
        PropertyList properties{{property::kFirstName, 0, u"Anna"}, {property::kFileAs, 0, u"Anna"}};
        if (with_number)
            properties.push_back({property::kMobile, 0, u"555 0101"});
        return database_->Add(properties, true, ChangeSource::kDevice);
    }

    // Made and deleted by the suite functions, not by the single tests.
    static inline fs::path* root_ = nullptr;
    std::unique_ptr<ContactDatabase> database_;
};

// Follows the keys through repeated registration and removal, then checks that the library leaves
// memory only after its last object is gone.
TEST_F(FernickTest, RegistersItsFiveKeysEvenWhileLoadedAndUnregistersThemAll) {
    const std::vector<WString> registered{u"Add Voice Tag...", u"\\Windows\\Fernick.dll", u"Add Voice Tag...",
                                          u"Add Voice Tag...", u"Add Voice Tag..."};
    EXPECT_EQ(Registration(), registered);
    EXPECT_EQ(Register(true), S_OK);  // again: the same values
    EXPECT_EQ(Registration(), registered);
    {
        // While an object of the library lives in this process.
        ComPtr<IContextMenu> menu = Create();
        ASSERT_TRUE(menu);
        EXPECT_EQ(Register(false), S_OK);
        EXPECT_EQ(Registration(), std::vector<WString>(5, u"(none)"));
        EXPECT_EQ(Register(false), S_OK);  // twice is harmless
        EXPECT_EQ(Register(true), S_OK);
        EXPECT_EQ(Registration(), registered);
        EXPECT_TRUE(Loaded());
        // COM asks DllCanUnloadNow here, and the live object holds the module's count at 1, so the
        // answer is S_FALSE.
        CoFreeUnusedLibraries();
        EXPECT_TRUE(Loaded()) << "unloaded while an object lives";
    }
    // The end of the scope released the only object, so the count is back at 0 and the library may
    // go.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded()) << "DllCanUnloadNow let the library stay";
}

// Calls the exports directly instead of through COM, so each answer of DllCanUnloadNow can be tied
// to one step.
TEST_F(FernickTest, TheClassFactoryAndTheServerLocks) {
    UniqueModule module(LoadLibraryW(u"\\Windows\\Fernick.dll"));
    ASSERT_TRUE(module);
    const auto get =
        reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module.get(), "DllGetClassObject"));
    const auto can_unload =
        reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module.get(), "DllCanUnloadNow"));
    ASSERT_TRUE(get && can_unload);
    void* object = reinterpret_cast<void*>(1);
    // Any class id but the extension's own is refused; an interface id serves as one here.
    EXPECT_EQ(get(IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(get(kFernick, IID_IClassFactory, factory.PutVoid()), S_OK);
    // The factory is alive at this point, yet it does not count as a reason to stay loaded.
    EXPECT_EQ(can_unload(), S_OK);
    // The factory plays the outer object only because some non-null pointer is needed: aggregation
    // is refused before the pointer is used.
    IUnknown* outer = factory.get();
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(can_unload(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(can_unload(), S_OK);
    {
        ComPtr<IContextMenu> menu;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, menu.PutVoid()), S_OK);
        // The live object now holds the count that the lock held before, and the end of this scope
        // takes it back to 0.
        EXPECT_EQ(can_unload(), S_FALSE);
        // IUnknown and IObjectWithSite are one view, IContextMenu the other; nothing else.
        ComPtr<IUnknown> unknown, with_site, context;
        ASSERT_EQ(menu->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
        ASSERT_EQ(menu->QueryInterface(IID_IObjectWithSite, with_site.PutVoid()), S_OK);
        ASSERT_EQ(menu->QueryInterface(IID_IContextMenu, context.PutVoid()), S_OK);
        EXPECT_EQ(unknown.get(), with_site.get());
        EXPECT_EQ(static_cast<void*>(context.get()), static_cast<void*>(menu.get()));
        EXPECT_NE(context.get(), unknown.get());
        EXPECT_EQ(menu->QueryInterface(IID_IDataObject, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(can_unload(), S_OK);
    // The factory's code lies in the library, so it has to be released while the module is still
    // loaded.
    factory.Reset();
    module.Reset();
}

// Uses the reference counts of the site to show that SetSite takes one reference and gives it back
// when the site is replaced by null.
TEST_F(FernickTest, TheSiteIsKeptAndAskedForInterfaces) {
    ComPtr<IContextMenu> menu = Create();
    ComPtr<IObjectWithSite> with_site;
    ASSERT_EQ(menu->QueryInterface(IID_IObjectWithSite, with_site.PutVoid()), S_OK);
    void* got = reinterpret_cast<void*>(1);
    EXPECT_EQ(with_site->GetSite(IID_IDataObject, &got), E_FAIL);
    auto* site = new programs::SelectionSite({});
    EXPECT_EQ(with_site->SetSite(site), S_OK);
    // The creation gives 1, SetSite adds the second and this call the third; the release below
    // returns to 2.
    EXPECT_EQ(site->AddRef(), 3u);  // ours, the extension's and this one
    site->Release();
    ASSERT_EQ(with_site->GetSite(IID_IDataObject, &got), S_OK);
    EXPECT_EQ(got, static_cast<void*>(static_cast<IDataObject*>(site)));
    // GetSite passed on a reference of its own, which has to be given back for the final count to
    // be right.
    static_cast<IUnknown*>(got)->Release();
    EXPECT_EQ(with_site->SetSite(nullptr), S_OK);  // only releases
    // The extension has let go, so this is the last reference and the count reaches 0.
    EXPECT_EQ(site->Release(), 0u);
    EXPECT_EQ(with_site->GetSite(IID_IUnknown, &got), E_FAIL);
}

// A popup menu of the given command ids (0: a separator).
UniqueMenu MenuOf(const std::vector<UINT>& ids) {
    UniqueMenu menu(CreatePopupMenu());
    // Items are appended in list order, so an id's index in the list is also its position in the
    // menu.
    for (UINT id : ids)
        AppendMenuW(menu.get(), id == 0 ? MF_SEPARATOR : MF_STRING, id, u"item");
    return menu;
}

// Each case builds a fresh object, site and menu, then checks the return value, the number of
// items and, where one was added, its position, text and state.
TEST_F(FernickTest, TheMenuItemGoesAfterTheAnchorsAndIsGrayedWithoutOneDialableContact) {
    const CEOID dialable = AddContact(true), silent = AddContact(false);
    struct Case {
        const char* what;
        std::vector<UINT> menu;
        std::vector<CEOID> selection;
        UINT index;
        HRESULT result;
        int position;  // -1: not inserted
        bool grayed;
    };
    // An anchor at position 1 puts the item at 2, and of two anchors the first wins even when the
    // index says otherwise: with 42019 at position 0 the item goes to 1, not 2. Without an anchor
    // five items are too few, while six let the index 2 stand.
    const std::vector<Case> cases = {
        {"after Edit", {1, 16408, 2}, {dialable}, 0, 1, 2, false},
        {"after the Tools anchor", {1, 2, 42019, 3}, {dialable}, 0, 1, 3, false},
        {"the first anchor", {42019, 16408}, {dialable}, 2, 1, 1, false},
        {"five items, no anchor", {1, 2, 3, 4, 5}, {dialable}, 2, E_NOTIMPL, -1, false},
        {"six items, no anchor: at the index", {1, 2, 3, 4, 5, 6}, {dialable}, 2, 1, 2, false},
        {"no phone number", {16408}, {silent}, 0, 1, 1, true},
        {"two contacts", {16408}, {dialable, silent}, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        ComPtr<IContextMenu> menu = Create();
        SetNewSite(menu.get(), new programs::SelectionSite(c.selection));
        const UniqueMenu host_menu = MenuOf(c.menu);
        const HMENU host = host_menu.get();
        EXPECT_EQ(menu->QueryContextMenu(host, c.index, 0x6000, 0x60FF, CMF_NORMAL), c.result) << c.what;
        const int count = GetMenuItemCount(host);
        // The exact count also shows that a refused query left the menu as it was.
        EXPECT_EQ(count, static_cast<int>(c.menu.size()) + (c.position >= 0 ? 1 : 0)) << c.what;
        if (c.position >= 0) {
            EXPECT_EQ(GetMenuItemID(host, c.position), 0x6000u) << c.what;
            WCHAR text[64] = {};
            GetMenuStringW(host, 0x6000, text, 64, MF_BYCOMMAND);
            EXPECT_EQ(WString(text), u"Add Voice Tag...") << c.what;
            EXPECT_EQ((GetMenuState(host, 0x6000, MF_BYCOMMAND) & MF_GRAYED) != 0, c.grayed) << c.what;
        }
    }
}

// Covers the refusals: each must leave the menu alone, and where the selection itself is at fault
// the command must fail too.
TEST_F(FernickTest, NoCommandWithoutAContactSelection) {
    struct Case {
        const char* what;
        IUnknown* site;
        UINT first, last;
        HRESULT result;
    };
    const ComPtr<OtherItemSite> other(new OtherItemSite({0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}));
    // Offers an item of the right type, so in its case the order of the ids is the one thing left
    // to refuse.
    const ComPtr<OtherItemSite> contact(new OtherItemSite(kContactItemType));
    const ComPtr<programs::SelectionSite> empty(new programs::SelectionSite({}));
    const Case cases[] = {
        {"no site", nullptr, 0x6000, 0x60FF, E_FAIL},
        {"an item of another type", other.get(), 0x6000, 0x60FF, E_FAIL},
        {"the ids the wrong way round", contact.get(), 0x6000, 0x5FFF, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        ComPtr<IContextMenu> menu = Create();
        SetSite(menu.get(), c.site);
        // The anchor alone would be enough to place an item, so a count that stays at 1 shows that
        // nothing was inserted.
        const UniqueMenu host_menu = MenuOf({16408});
        const HMENU host = host_menu.get();
        EXPECT_EQ(menu->QueryContextMenu(host, 0, c.first, c.last, CMF_NORMAL), c.result) << c.what;
        EXPECT_EQ(GetMenuItemCount(host), 1) << c.what;
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof info;
        // InvokeCommand does not look at the ids, so the case with the reversed ids is left out:
        // its contact would be accepted and the command would go on to open a window.
        if (c.result == E_FAIL) {
            EXPECT_EQ(menu->InvokeCommand(&info), E_FAIL) << c.what;
        }
    }
    // A selection of nothing holds a count of 0: a contact of type... nothing at all, so no command either.
    ComPtr<IContextMenu> menu = Create();
    SetSite(menu.get(), empty.get());
    const UniqueMenu host_menu = MenuOf({16408});
    const HMENU host = host_menu.get();
    // Accepts any failure code, since only the refusal matters here.
    EXPECT_TRUE(FAILED(menu->QueryContextMenu(host, 0, 0x6000, 0x60FF, CMF_NORMAL)));
}

TEST_F(FernickTest, TheCommandStringIsTheMenuText) {
    ComPtr<IContextMenu> menu = Create();
    // The starting text shows whether a refused call wrote to the buffer.
    WCHAR text[64] = u"kept";
    // The stored id is still 0 before the first query, so no command id matches.
    EXPECT_EQ(menu->GetCommandString(0x6000, GCS_VERBW, nullptr, text, 64), E_FAIL);  // no item added yet
    SetNewSite(menu.get(), new programs::SelectionSite({AddContact(true)}));
    const UniqueMenu host_menu = MenuOf({16408});
    const HMENU host = host_menu.get();
    ASSERT_EQ(menu->QueryContextMenu(host, 0, 0x6000, 0x60FF, CMF_NORMAL), 1);
    // A constant array that cannot be written stands for a bad buffer: the checked write must fail
    // and be reported as E_INVALIDARG instead of crashing.
    static const WCHAR kReadOnly[8] = u"const";
    struct Case {
        UINT_PTR command;
        LPWSTR buffer;
        UINT capacity;
        HRESULT result;
        WString text;
    };
    WCHAR small[6] = {};
    // The order matters: the case that fills the large buffer comes last, because the refused ones
    // before it expect to find "kept" there. The small buffer of 6 characters gets 5 and a
    // terminator.
    const Case cases[] = {
        {0x6001, text, 64, E_FAIL, u"kept"},
        {0x6000, nullptr, 64, E_INVALIDARG, u""},
        {0x6000, text, 0, E_INVALIDARG, u"kept"},
        {0x6000, const_cast<LPWSTR>(kReadOnly), 8, E_INVALIDARG, u""},
        {0x6000, small, 6, S_OK, u"Add V"},
        {0x6000, text, 64, S_OK, u"Add Voice Tag..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu->GetCommandString(c.command, GCS_HELPTEXTW, nullptr, c.buffer, c.capacity), c.result);
        // The other cases pass a null pointer, or the constant array that is checked after the
        // loop.
        if (c.buffer == text || c.buffer == small) {
            EXPECT_EQ(WString(c.buffer), c.text);
        }
    }
    EXPECT_EQ(WString(kReadOnly), u"const");
}

TEST_F(FernickTest, TheCommandChecksItsRecordAndSaysWhenTheEngineOrTheResourcesAreMissing) {
    ComPtr<IContextMenu> menu = Create();
    SetNewSite(menu.get(), new programs::SelectionSite({AddContact(true)}));
    EXPECT_EQ(menu->InvokeCommand(nullptr), E_POINTER);
    CMINVOKECOMMANDINFO info{};
    info.cbSize = 36;  // the phone's record, not this one's
    EXPECT_EQ(menu->InvokeCommand(&info), E_INVALIDARG);
    info.cbSize = sizeof info;
    // Without FernickRes.dll.
    const fs::path resources = *root_ / "fs" / "Windows" / "FernickRes.dll";
    // With the file moved away the module cannot be loaded, so Init fails and the command shows
    // its message box instead of the dialog.
    fs::rename(resources, resources.string() + ".away");
    std::promise<HWND> box;
    // InvokeCommand does not return until its message box is closed, so a second thread has to
    // find the box, read it and answer it.
    std::thread closer([&] {
        HWND found = nullptr;
        // Shown once it has its text and buttons.
        testing::WaitFor(
            [&] { return (found = FindWindowW(u"Dialog", nullptr)) != nullptr && IsWindowVisible(found); });
        if (found) {
            WCHAR message[128] = {};
            // The message is the text of the box's control 0xFFFF.
            GetWindowTextW(GetDlgItem(found, 0xFFFF), message, 128);
            EXPECT_EQ(WString(message), u"Fail to load SAPI or FernickRes dll!");
            PostMessageW(found, WM_COMMAND, IDOK, 0);
        }
        box.set_value(found);
    });
    // The user has been told by the message box, so the command itself still reports success.
    EXPECT_EQ(menu->InvokeCommand(&info), S_OK);
    closer.join();
    // Put back before the last check, since the tests that follow use the same device.
    fs::rename(resources.string() + ".away", resources);
    EXPECT_NE(box.get_future().get(), nullptr) << "no message box";
}

// Runs the command to its end with everything installed and checks that the dialog is about the
// contact the site offers.
TEST_F(FernickTest, TheCommandRunsTheNumberDialogForTheContact) {
    const CEOID anna = AddContact(true);
    ComPtr<IContextMenu> menu = Create();
    SetNewSite(menu.get(), new programs::SelectionSite({anna}));
    std::promise<WString> seen;
    // The dialog is modal and holds up InvokeCommand below, so this thread waits for it and closes
    // it with OK.
    std::thread closer([&] {
        HWND dialog = nullptr;
        WCHAR name[64] = {};
        // Shown once it has been set up, with the contact's name.
        testing::WaitFor([&] {
            dialog = FindWindowW(u"Dialog", u"Voice Speed Dial");
            return dialog != nullptr && IsWindowVisible(dialog) &&
                   GetWindowTextW(GetDlgItem(dialog, 1000), name, 64) > 0;
        });
        if (dialog) {
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1007))) << "the contact has a number";
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        // Set even when no dialog was found, so the wait for the result ends; the name is then
        // empty and the comparison fails.
        seen.set_value(name);
    });
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    EXPECT_EQ(menu->InvokeCommand(&info), S_OK);
    closer.join();
    EXPECT_EQ(seen.get_future().get(), u"Anna");
}

}  // namespace
}  // namespace vsd
