// The loader: device libraries with their entry point, exports, module names and the program's own path.
#include <cstdlib>
#include <fstream>

#include "platform/fs/modules.h"
#include "platform/fs/tests/fs_fixture.h"

namespace {

// Runs the module loader against a real library that the fixture copies into the device's Windows
// folder. Exported from this program, TestLibraryEvent is the entry point's way back into the
// test: it records the reason and module path in g_events and answers an attach with
// g_attach_answer. Tests load and free through the API, then compare handles, last errors and the
// recorded events. Both globals are reset before a test starts, so event counts begin at zero.
// What happens at process exit or to an installed program is watched in a helper process instead.
struct LibraryEvent {
    DWORD reason;
    std::u16string module_path;  // what GetModuleFileNameW says of the instance inside the entry point
};
std::vector<LibraryEvent> g_events;
BOOL g_attach_answer = TRUE;

}  // namespace

// C linkage keeps the name unmangled and default visibility keeps it exported, which a library
// loaded at run time needs to find it.
extern "C" __attribute__((visibility("default"))) BOOL TestLibraryEvent(HINSTANCE instance, DWORD reason,
                                                                        LPVOID) {
    WCHAR path[MAX_PATH] = {};
    // Asked from inside the entry point, so the loader must already know the module's path during
    // attach and still know it during detach.
    GetModuleFileNameW(instance, path, MAX_PATH);
    g_events.push_back({reason, path});
    return reason == DLL_PROCESS_ATTACH ? g_attach_answer : TRUE;
}

namespace vsd::testing {
namespace {

class ModulesTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        g_events.clear();
        g_attach_answer = TRUE;
        // Comes after the base SetUp because copy_file makes no folders: the device's Windows
        // folder must already exist.
        std::filesystem::copy_file(VSD_TEST_LIBRARY, HostPath("Windows/TestLib.dll"));
        // Found by name but not loadable, which separates ERROR_BAD_EXE_FORMAT from
        // ERROR_MOD_NOT_FOUND in LoadFailures.
        std::ofstream(HostPath("Windows/Broken.dll")) << "not a library";
    }
};

TEST_F(ModulesTest, LoadAttachesOnceAndFreeDetachesAtTheLastReference) {
    // A known value goes in first, so that a later GetLastError tells what the call itself left
    // behind.
    SetLastError(kPoison);
    const HMODULE first = LoadLibraryW(u"TestLib.dll");
    ASSERT_NE(first, nullptr) << GetLastError();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(g_events[0].module_path, u"\\Windows\\TestLib.dll");

    const HMODULE second = LoadLibraryW(u"\\windows\\TESTLIB");  // other case, no extension
    EXPECT_EQ(second, first);
    EXPECT_EQ(g_events.size(), 1u) << "a second load does not attach again";
    EXPECT_EQ(GetModuleHandleW(u"testlib.DLL"), first);
    EXPECT_EQ(GetModuleHandleW(u"\\Windows\\TestLib.dll"), first);

    const auto answer = reinterpret_cast<int (*)()>(GetProcAddressW(first, u"TestLibraryAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Narrow and wide lookups must give one address; the casts to void* make the two pointer types
    // comparable.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(first, "TestLibraryAnswer")),
              reinterpret_cast<void*>(answer));

    // Both handles are the same value, but two loads need two frees: this one lowers the count
    // from 2 to 1 without a detach.
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_TRUE(FreeLibrary(first));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].reason, DLL_PROCESS_DETACH);
    EXPECT_EQ(g_events[1].module_path, u"\\Windows\\TestLib.dll");

    SetLastError(kPoison);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandleW(u"TestLib.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, AnAttachThatFailsUnloadsTheLibrary) {
    g_attach_answer = FALSE;
    SetLastError(kPoison);
    EXPECT_EQ(LoadLibraryW(u"TestLib.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    // A refused attach is still followed by a detach, so two events are expected although the load
    // returned null.
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(g_events[1].reason, DLL_PROCESS_DETACH);
    EXPECT_EQ(GetModuleHandleW(u"TestLib.dll"), nullptr);
}

TEST_F(ModulesTest, LoadFailures) {
    struct Case {
        LPCWSTR name;
        DWORD error;
    };
    const Case cases[] = {
        {u"Missing.dll", ERROR_MOD_NOT_FOUND},
        {u"\\Temp\\TestLib.dll", ERROR_MOD_NOT_FOUND},  // only where it is installed
        {u"\\Windows", ERROR_MOD_NOT_FOUND},            // a folder
        {u"Broken.dll", ERROR_BAD_EXE_FORMAT},
        {u"", ERROR_INVALID_PARAMETER},
        {u"\\..\\TestLib.dll", ERROR_MOD_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        SetLastError(kPoison);
        EXPECT_EQ(LoadLibraryW(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // No failure may reach an entry point, not even the rows that name TestLib.dll in a folder
    // where it does not stand.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(ModulesTest, ExportsAreTheLibrarysOwn) {
    const HMODULE library = LoadLibraryW(u"TestLib.dll");
    ASSERT_NE(library, nullptr);
    struct Case {
        LPCWSTR name;
    };
    // "malloc" is reachable through the library's dependencies, but the library does not export it.
    for (const LPCWSTR name : {u"NoSuchExport", u"malloc", reinterpret_cast<LPCWSTR>(110)}) {
        // The third name is the number 110 in place of a pointer, the Windows form for asking by
        // ordinal; it must be refused without being read as text.
        SetLastError(kPoison);
        EXPECT_EQ(GetProcAddressW(library, name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    SetLastError(kPoison);
    EXPECT_EQ(GetProcAddressW(reinterpret_cast<HMODULE>(0x1234), u"TestLibraryAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    FreeLibrary(library);
}

TEST_F(ModulesTest, TheProgramsPath) {
    // An inherited value would replace the path derived from the program's own file.
    unsetenv("VSD_PROGRAM");
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    WCHAR path[MAX_PATH];
    // Not installed in the device: it stands in \Windows under its own file name.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(WString(path), u"\\Windows\\platform_fs_test");
    EXPECT_EQ(length, WString(path).size());
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), path, MAX_PATH), length);

    SetLastError(kPoison);
    // Five characters hold the four of "\Win" and the terminator; the result is then the buffer
    // size, not the text length.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 5), 5u);
    EXPECT_EQ(WString(path), u"\\Win");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    setenv("VSD_PROGRAM", "\\Windows\\Quillon.exe", 1);
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(WString(path), u"\\Windows\\Quillon.exe");
    unsetenv("VSD_PROGRAM");
}

TEST_F(ModulesTest, LibrariesTheProgramLinksAreFoundByName) {
    const HMODULE platform = GetModuleHandleW(u"LIBVSD_PLATFORM.SO");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"libvsd_platform.so"), platform);
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(platform, path, MAX_PATH), 0u);
    EXPECT_EQ(WString(path), u"\\Windows\\libvsd_platform.so") << "outside the device it stands in \\Windows";
    SetLastError(kPoison);
    EXPECT_FALSE(FreeLibrary(platform)) << "not loaded by LoadLibraryW";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandleW(u"libvsd_platform.so"), platform) << "still there";
    SetLastError(kPoison);
    EXPECT_EQ(GetModuleHandleW(u"NotLoaded.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, ALibraryStillLoadedAtExitIsDetached) {
    const auto helper = StartHelper();
    // The number is the reason: 1 is DLL_PROCESS_ATTACH, 0 is DLL_PROCESS_DETACH. The event line
    // comes before "ok" because the entry point runs inside the load.
    EXPECT_EQ(helper->Call("load TestLib"), "event 1 call");
    EXPECT_EQ(helper->ReadLine(), "ok");
    EXPECT_EQ(helper->Call("exit"), "event 0 exit");
    EXPECT_EQ(helper->Reap(), 0);
}

TEST_F(ModulesTest, AProgramInstalledInTheDeviceKnowsItsDevicePath) {
    // Running a copy from the device's host folder makes the loader map the host path back to a
    // device path.
    std::filesystem::copy_file(std::string(VSD_BINARY_DIR) + "/tests/fs_test_helper",
                               HostPath("Windows/Helper.exe"));
    const auto helper = StartHelper(HostPath("Windows/Helper.exe").string());
    EXPECT_EQ(helper->Call("module"), "\\Windows\\Helper.exe");
}

}  // namespace
}  // namespace vsd::testing
