// Ostrel.dll in this process, loaded through COM as the media player loads it, with a player of the test:
// the player's core (the device's own) over a fake player that records how it was asked to pause and play,
// and a window "WMP for Mobile Devices" that plays and pauses on the mapped key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "mediaplugin/media_player_plugin.h"
#include "platform/fs/modules.h"
#include "platform/media/player_core.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;
using media::PlayerCommand;

// The same GUID as in the three key paths below, in the form COM calls take; a change must reach
// all four.
constexpr CLSID CLSID_Ostrel = {0x7F6A4541, 0x81D6, 0x4991, {0xBE, 0x0A, 0x47, 0x67, 0xDB, 0x3B, 0x6B, 0xBE}};
constexpr LPCWSTR kLibrary = u"\\Windows\\Ostrel.dll";
constexpr LPCWSTR kClassKey = u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}";
constexpr LPCWSTR kServerKey = u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}\\InprocServer32";
constexpr LPCWSTR kPluginKey =
    u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}";
// PlayerWindowProcedure takes any key as play/pause, so this only has to be nonzero: MapKey treats
// 0 as no mapping.
constexpr DWORD kKey = VK_RETURN;

// The player: its state, and every request as "key pause", "controls play", ...
class FakePlayer final : public media::PlayerCommands {
  public:
    FakePlayer() : core(new media::PlayerCore(this)) {}
    ~FakePlayer() { core->Detach(); }  // the player goes; the core, with the last reference
    WMPPlayState PlayState() const override { return state; }
    HRESULT Command(PlayerCommand command) override { return Do("controls", command); }
    // Both routes end here, told apart by the word they pass. A kPlayPause is resolved against the
    // current state first, so the toggle is recorded as "key pause" while playing and "key play"
    // in every other state.
    HRESULT Do(const char* how, PlayerCommand command) {
        if (command == PlayerCommand::kPlayPause)
            command = state == wmppsPlaying ? PlayerCommand::kPause : PlayerCommand::kPlay;
        const bool play = command == PlayerCommand::kPlay;
        requests.push_back(std::string(how) + (play ? " play" : " pause"));
        if (stuck)
            return S_OK;  // a player that hears nothing
        SetState(play ? wmppsPlaying : wmppsPaused);
        return S_OK;
    }
    // Stores the state before firing, so a sink that asks PlayState() from inside the event gets
    // the new one. The plug-in may answer with a request that comes back here before this call
    // returns; next is captured by value, so that does not change it.
    void SetState(WMPPlayState next) {
        state = next;
        core->Fire([next](IWMPEvents& sink) { sink.PlayStateChange(next); });
    }

    WMPPlayState state = wmppsStopped;
    bool stuck = false;
    std::vector<std::string> requests;
    ComPtr<media::PlayerCore> core;
};

// A window procedure is a plain function without an object, so it reaches the current test's
// player through this.
FakePlayer* g_player = nullptr;

// Toggles on key down only, so one press gives one request. The lparam checks follow the Win32 key
// message format: a repeat count of 1, and on key up also bits 30 and 31 (was down, is being
// released): 0x40000000 + 0x80000000 + 1 = 0xC0000001.
LRESULT PlayerWindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && g_player != nullptr) {
        EXPECT_EQ(lparam, 1);
        g_player->Do("key", PlayerCommand::kPlayPause);
        return 0;
    }
    if (message == WM_KEYUP) {
        EXPECT_EQ(static_cast<std::uint32_t>(lparam), 0xC0000001u);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool KeyExists(HKEY root, LPCWSTR path) {
    RegistryKey key;
    return RegOpenKeyExW(root, path, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

// Reads a string value; a null name means the key's default value. A missing value leaves the
// zeroed buffer and gives an empty string, which keeps it apart from a missing key.
WString Text(HKEY root, LPCWSTR path, LPCWSTR name) {
    RegistryKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return u"(no key)";
    WCHAR text[MAX_PATH] = {};
    // One character is held back from the size, so the buffer ends in a terminator even if the
    // stored string has none.
    DWORD type = 0, size = sizeof text - sizeof(WCHAR);
    RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    return text;
}

class OstrelTest : public ::testing::Test {
  protected:
    // The library is copied in first because registration loads it from the device, and the class
    // is registered before a test creates the plug-in. g_player is set before the window that uses
    // it exists.
    void SetUp() override {
        root_ = testing::MakeTempDevice("ostrel");
        ASSERT_FALSE(root_.empty());
        fs::copy_file(fs::path(VSD_BINARY_DIR) / "lib" / "Ostrel.dll",
                      root_ / "fs" / "Windows" / "Ostrel.dll");
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
        g_player = &player_;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &PlayerWindowProcedure;
        wc.lpszClassName = u"TestPlayer";
        RegisterClassW(&wc);
        player_window_ = CreateWindowExW(0, u"TestPlayer", media::kPlayerWindowName, 0, 0, 0, 10, 10, nullptr,
                                         nullptr, nullptr, nullptr);
        ASSERT_NE(player_window_, nullptr);
    }
    // The window goes before its class, because a class with windows left cannot be unregistered,
    // and g_player is cleared once the window can no longer use it.
    void TearDown() override {
        DestroyWindow(player_window_);
        UnregisterClassW(u"TestPlayer", nullptr);
        g_player = nullptr;
        CoUninitialize();
        SetDeviceRootForProcess({});
        fs::remove_all(root_);
    }

    // Calls an export of the library, loading it for the call.
    static HRESULT CallExport(const char* name) {
        // Held until the call has returned. E_UNEXPECTED stands for a library or export that is
        // not found, apart from the S_OK and E_FAIL the tests expect.
        const UniqueModule library(LoadLibraryW(kLibrary));
        if (!library)
            return E_UNEXPECTED;
        const auto function = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library.get(), name));
        return function != nullptr ? function() : E_UNEXPECTED;
    }
    static ComPtr<IWMPPluginUI> CreatePlugin() {
        ComPtr<IWMPPluginUI> plugin;
        EXPECT_EQ(
            CoCreateInstance(CLSID_Ostrel, nullptr, CLSCTX_INPROC_SERVER, IID_IWMPPluginUI, plugin.PutVoid()),
            S_OK);
        return plugin;
    }
    // A key of 0 deletes the value, so a case without a mapping does not inherit the key of the
    // case before it.
    static void MapKey(DWORD key) {
        RegistryKey map;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, media::kButtonMapKey, 0, nullptr, 0, 0, nullptr,
                                  map.Receive(), nullptr),
                  ERROR_SUCCESS);
        if (key == 0)
            RegDeleteValueW(map.get(), media::kPlayPauseValue);
        else
            RegSetValueExW(map.get(), media::kPlayPauseValue, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&key), sizeof key);
    }
    // SendMessageW returns only when the plug-in's window has handled the command, so callers can
    // check the requests straight after it.
    static void Command(WPARAM command) {
        HWND window = FindWindowW(kPluginWindowClass, nullptr);
        ASSERT_NE(window, nullptr);
        SendMessageW(window, WM_COMMAND, command, 0);
    }

    fs::path root_;
    FakePlayer player_;
    HWND player_window_ = nullptr;
};

TEST_F(OstrelTest, OffersItsTwoInterfacesAndAHiddenWindow) {
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    ASSERT_TRUE(plugin);
    {
        // The block releases both extra references, which the count of 0 at the end of the test
        // depends on.
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(plugin->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
        EXPECT_EQ(static_cast<void*>(unknown.get()),
                  static_cast<void*>(plugin.get()));  // the plug-in interface
        ComPtr<IWMPEvents> events;
        ASSERT_EQ(plugin->QueryInterface(IID_IWMPEvents, events.PutVoid()), S_OK);
        EXPECT_NE(static_cast<void*>(events.get()), static_cast<void*>(plugin.get()));
    }
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    HWND made = nullptr;
    EXPECT_EQ(plugin->Create(nullptr, &made), E_NOTIMPL);
    EXPECT_EQ(plugin->Destroy(), S_OK);
    EXPECT_EQ(plugin->DisplayPropertyPage(nullptr), E_NOTIMPL);
    EXPECT_EQ(plugin->GetProperty(u"Name", nullptr), E_NOTIMPL);
    EXPECT_EQ(plugin->SetProperty(u"Name", nullptr), E_NOTIMPL);
    EXPECT_EQ(plugin->TranslateAccelerator(nullptr), S_FALSE);

    // The window is there although Create answered E_NOTIMPL and Destroy was called: it follows
    // the object's lifetime, not these two methods.
    HWND window = FindWindowW(kPluginWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 1);
    EXPECT_EQ(rect.bottom - rect.top, 1);
    EXPECT_EQ(plugin.Detach()->Release(), 0u);  // the last reference takes the window along
    EXPECT_EQ(FindWindowW(kPluginWindowClass, nullptr), nullptr);
}

// The core's sinks go 1, 1, 0; a plug-in that subscribed again without dropping the old
// subscription would show 2.
TEST_F(OstrelTest, SetCoreSubscribesOnceAndNoneUnsubscribes) {
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->SetCore(player_.core.get()), S_OK);
    EXPECT_EQ(player_.core->sink_count(), 1u);
    EXPECT_EQ(plugin->SetCore(player_.core.get()), S_OK);  // the old subscription goes first
    EXPECT_EQ(player_.core->sink_count(), 1u);
    EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
    EXPECT_EQ(player_.core->sink_count(), 0u);
}

// In the key map case the start finds the player playing and the key toggles it to a pause; at the
// end the same key finds it paused and toggles it back. Without a mapped key the requests come
// through FakePlayer::Command instead.
TEST_F(OstrelTest, VoiceDialingPausesAndResumesByKeyMapElseByControls) {
    struct Case {
        const char* what;
        DWORD key;
        WMPPlayState before;
        bool stuck;  // the player ignores what it is asked
        std::vector<std::string> at_start, at_end;
        WMPPlayState after;
    };
    const Case cases[] = {
        {"key map", kKey, wmppsPlaying, false, {"key pause"}, {"key pause", "key play"}, wmppsPlaying},
        {"no key map",
         0,
         wmppsPlaying,
         false,
         {"controls pause"},
         {"controls pause", "controls play"},
         wmppsPlaying},
        {"paused before", kKey, wmppsPaused, false, {}, {}, wmppsPaused},
        {"stopped before", 0, wmppsStopped, false, {}, {}, wmppsStopped},
        // The key does nothing within 1 s: the controls, twice, then it gives up.
        {"deaf player",
         kKey,
         wmppsPlaying,
         true,
         {"key pause", "controls pause", "controls pause"},
         {"key pause", "controls pause", "controls pause"},
         wmppsPlaying},
    };
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    ASSERT_TRUE(plugin);
    plugin->SetCore(player_.core.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapKey(c.key);
        player_.stuck = false;
        player_.SetState(c.before);
        player_.stuck = c.stuck;
        player_.requests.clear();
        Command(kPluginVoiceDialStart);
        EXPECT_EQ(player_.requests, c.at_start);
        // The deaf player is still playing after the first start, so a second one would not find
        // it paused and is left out.
        if (!c.stuck) {
            Command(kPluginVoiceDialStart);  // a second start finds nothing playing
            EXPECT_EQ(player_.requests, c.at_start);
        }
        Command(kPluginVoiceDialEnd);
        EXPECT_EQ(player_.requests, c.at_end);
        EXPECT_EQ(player_.state, c.after);
    }
    plugin->SetCore(nullptr);
}

// The player is paused beforehand, so the start asks for nothing and the one pause comes from the
// restart. The plug-in makes it while SetState(wmppsPlaying) is still running. The saved state is
// playing from then on, so the end resumes a player that was paused at the start.
TEST_F(OstrelTest, APlayerRestartingRightAfterThePauseIsPausedAgain) {
    MapKey(0);
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    plugin->SetCore(player_.core.get());
    player_.SetState(wmppsPaused);
    Command(kPluginVoiceDialStart);
    const DWORD paused = GetTickCount();
    // A restart counts only at a tick later than the pause, so the test waits for the clock to
    // move, but no longer: the window closes after kRestartWindowMs.
    ASSERT_TRUE(testing::WaitFor([&] { return GetTickCount() != paused; }));
    player_.SetState(wmppsPlaying);  // by itself, a moment later
    EXPECT_EQ(player_.requests, std::vector<std::string>{"controls pause"});
    EXPECT_EQ(player_.state, wmppsPaused);
    Command(kPluginVoiceDialEnd);  // it was playing when it was paused again
    EXPECT_EQ(player_.state, wmppsPlaying);
    plugin->SetCore(nullptr);
}

// The player's window exists here, so a key could reach it even without a core; the empty list
// shows that neither route was used.
TEST_F(OstrelTest, WithoutCoreTheCommandsFailQuietly) {
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    Command(kPluginVoiceDialStart);
    Command(kPluginResume);
    Command(kPluginPause);
    Command(kPluginVoiceDialEnd);
    EXPECT_TRUE(player_.requests.empty());
}

TEST_F(OstrelTest, RegistersAsTheDocumentedKeysButNotWhileLoaded) {
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClassKey, nullptr), u"Ostrel Class");
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kServerKey, nullptr), kLibrary);
    EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kServerKey, u"ThreadingModel"), u"Free");
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kPluginKey, u"FriendlyName"), u"KRMS Media Player Control Plugin");
    EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kPluginKey, u"Description"),
              u"Pasue/resume Media Player when KRMS running");
    RegistryKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPluginKey, 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
    DWORD capabilities = 0, type = 0, size = sizeof capabilities;
    RegQueryValueExW(key.get(), media::kCapabilitiesValue, nullptr, &type,
                     reinterpret_cast<BYTE*>(&capabilities), &size);
    key.Reset();
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(capabilities, 0x02000001u);

    // While an object (and so its window) lives, registration fails and leaves the registry alone.
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    ASSERT_TRUE(plugin);
    // Unregistering works while the object lives and clears the keys first, so a key found below
    // could only come from the refused registration.
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_EQ(CallExport("DllRegisterServer"), E_FAIL);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
    plugin.Reset();
    EXPECT_EQ(CallExport("DllRegisterServer"), S_OK);

    // Unregistration removes the three keys; without them it fails.
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kServerKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
    EXPECT_EQ(CallExport("DllUnregisterServer"), E_FAIL);
}

// An object, a factory and a server lock each keep the library loaded. The steps leave each of
// them in turn as the only one, then none.
TEST_F(OstrelTest, UnloadsWhenNoObjectFactoryOrLockIsLeft) {
    // GetModuleHandleW takes no reference, so asking does not itself keep the library loaded.
    auto loaded = [] { return GetModuleHandleW(kLibrary) != nullptr; };
    ComPtr<IWMPPluginUI> plugin = CreatePlugin();
    ASSERT_TRUE(plugin);
    // Points into the library and is valid only until it is unloaded, so the last call comes just
    // before that and the reloaded library is not asked through it.
    const auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(
        GetProcAddress(GetModuleHandleW(kLibrary), "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    EXPECT_EQ(can_unload(), S_FALSE);  // the object
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loaded());

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        CoGetClassObject(CLSID_Ostrel, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()),
        S_OK);
    plugin.Reset();
    EXPECT_EQ(can_unload(), S_FALSE);  // the factory
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(can_unload(), S_FALSE);  // the lock
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loaded());

    // LockServer is a method of the factory, so a new one is needed to undo the lock; it counts
    // too and must go before the next check.
    ASSERT_EQ(
        CoGetClassObject(CLSID_Ostrel, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()),
        S_OK);
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(can_unload(), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded());
    // It loads again on demand, with its count starting afresh.
    plugin = CreatePlugin();
    ASSERT_TRUE(plugin);
    plugin.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded());
}

TEST_F(OstrelTest, OtherClassesAndAggregationAreRefused) {
    const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Declared before the factory, so the factory is released while its code is still loaded.
    const UniqueModule library(LoadLibraryW(kLibrary));
    ASSERT_TRUE(library);
    const auto get =
        reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(library.get(), "DllGetClassObject"));
    void* const poison = reinterpret_cast<void*>(1);  // a result the calls must overwrite
    void* object = poison;
    EXPECT_EQ(get(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = poison;
    EXPECT_EQ(get(CLSID_Ostrel, IID_IWMPEvents, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(get(CLSID_Ostrel, IID_IClassFactory, factory.PutVoid()), S_OK);
    IUnknown* outer = static_cast<IWMPCore*>(player_.core.get());
    object = poison;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // Here the object refuses the interface, not the factory; a reference kept on this path would
    // leave the plug-in's window behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(FindWindowW(kPluginWindowClass, nullptr), nullptr);  // the object went with its window
}

}  // namespace
}  // namespace vsd
