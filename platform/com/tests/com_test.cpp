// COM on a test device: GUID text, HRESULT helpers, apartments, creating the test server's class through its
// registration, unloading it, and BSTRs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/tests/test_device.h"
#include "platform/com/tests/test_server.h"
#include "platform/fs/modules.h"

namespace {

using vsd::WString;

// Exercises the COM layer end to end against a test device that is installed once for the whole
// run and deleted afterwards. Tests that create objects go through CoCreateInstance or
// CoGetClassObject, so the registration, the library load and the factory are all passed on the
// way to the object. Those built on ComTest run inside a multithreaded apartment, while the
// apartment test enters and leaves its own. The loaded library is state shared by the process, so
// a test has to release its objects and undo its server lock before it ends.
class ComDevice : public ::testing::Environment {
  public:
    void SetUp() override {
        root_ = vsd::com::testing::InstallTestDevice(VSD_BINARY_DIR);
        ASSERT_FALSE(root_.empty());
    }
    // The error_code overload of remove_all reports a failed removal there instead of throwing, so
    // a leftover folder does not fail the run.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

  private:
    std::filesystem::path root_;
};

// Registered during static initialisation, before the tests start; the framework takes ownership
// of the environment and deletes it.
auto* const g_device = ::testing::AddGlobalTestEnvironment(new ComDevice);

using vsd::com::testing::CLSID_Missing;
using vsd::com::testing::CLSID_NoServer;
using vsd::com::testing::CLSID_Unregistered;
using vsd::com::testing::kServerPath;

class ComTest : public ::testing::Test {
  protected:
    // SUCCEEDED accepts S_FALSE too, so a thread that is already in the multithreaded apartment
    // does not fail the set-up.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST(GuidText, FormatsAndParsesTheBracedForm) {
    const CLSID engine = {0x71D2DA40, 0x5BE7, 0x411D, {0x97, 0x6E, 0x74, 0x62, 0x38, 0x45, 0x12, 0x34}};
    // 38 visible characters and the terminator. A capacity of 38 would hold the text without its
    // terminator, which counts as not fitting and gives 0.
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(engine, text, 39), 39);
    EXPECT_EQ(WString(text), u"{71D2DA40-5BE7-411D-976E-746238451234}");
    EXPECT_EQ(StringFromGUID2(engine, text, 38), 0);

    struct Case {
        const char16_t* text;
        bool valid;
    };
    const Case cases[] = {
        {u"{71D2DA40-5BE7-411D-976E-746238451234}", true},
        {u"{71d2da40-5be7-411d-976e-746238451234}", true},  // digits in either case
        {u"{2C0E9904-F32D-4f53-875F-479F5CA81E18}", true},
        {u"71D2DA40-5BE7-411D-976E-746238451234", false},     // no braces
        {u"{71D2DA40-5BE7-411D-976E-74623845123}", false},    // a digit short
        {u"{71D2DA40-5BE7-411D-976E-7462384512345}", false},  // a digit more
        {u"{71D2DA40+5BE7-411D-976E-746238451234}", false},   // a dash missing
        {u"{71D2DA4G-5BE7-411D-976E-746238451234}", false},   // not hexadecimal
        {u"{71D2DA40-5BE7-411D-976E746238451234-}", false},   // a dash moved
        {u"", false},
    };
    for (const auto& c : cases) {
        CLSID parsed = GUID_NULL;
        const HRESULT hr = CLSIDFromString(c.text, &parsed);
        EXPECT_EQ(hr, c.valid ? S_OK : CO_E_CLASSSTRING) << vsd::ToUtf8(c.text);
        if (c.valid) {
            // The comparison ignores case because some valid rows are written with small
            // hexadecimal digits, which formatting need not preserve.
            EXPECT_TRUE(vsd::EqualsNoCase(vsd::FormatGuid(parsed), c.text)) << vsd::ToUtf8(c.text);
        }
    }
    // The round trip above would also pass if parsing and formatting swapped the same fields;
    // comparing with the literal GUID checks that each field got its own digits.
    CLSID parsed;
    ASSERT_EQ(CLSIDFromString(u"{71D2DA40-5BE7-411D-976E-746238451234}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualCLSID(parsed, engine));
    // Null text is answered with the same error as malformed text.
    EXPECT_EQ(CLSIDFromString(nullptr, &parsed), CO_E_CLASSSTRING);
}

TEST(HResult, HelpersAndCodes) {
    // Severity 0, facility 4 shifted left by 16 and the code combine to 0x00040000 | 0x500B =
    // 0x0004500B. With severity 1, bit 31 is set as well, hence 0x80045014 on the next line.
    EXPECT_EQ(MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x500B), 0x0004500B);
    EXPECT_EQ(static_cast<std::uint32_t>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x5014)), 0x80045014u);
    // ERROR_INVALID_PARAMETER is 87, or 0x57; with facility 7 and the error bit it becomes
    // 0x80070057. Zero is the exception: it maps to S_OK and not to 0x80070000.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), E_OUTOFMEMORY);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(HRESULT_CODE(E_INVALIDARG), 0x57u);
    EXPECT_EQ(HRESULT_FACILITY(E_INVALIDARG), FACILITY_WIN32);
    // Success is decided by the sign alone, so S_FALSE and the positive 0x0004500B succeed
    // although they are not S_OK.
    const struct {
        HRESULT hr;
        bool succeeded;
    } cases[] = {{S_OK, true},    {S_FALSE, true},    {0x0004500B, true},
                 {E_FAIL, false}, {E_NOTIMPL, false}, {static_cast<HRESULT>(0x80045014), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SUCCEEDED(c.hr), c.succeeded) << std::hex << c.hr;
        EXPECT_EQ(FAILED(c.hr), !c.succeeded) << std::hex << c.hr;
    }
}

// Uses plain TEST because the ComTest fixture would already have put the thread in the
// multithreaded model, and the first call here could not return S_OK.
TEST(Apartment, CountsPerThreadAndKeepsItsModel) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // The refused call does not count: two calls succeeded, so two CoUninitialize calls leave the
    // apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Another thread has no apartment of its own yet.
    HRESULT elsewhere = S_OK;
    // The join both keeps the captured reference valid and makes the result visible before it is
    // checked.
    std::thread([&] {
        void* object = nullptr;
        elsewhere = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &object);
    }).join();
    EXPECT_EQ(elsewhere, CO_E_NOTINITIALIZED);
    CoUninitialize();
    void* object = nullptr;
    ICounter* counter = nullptr;
    // Still in it: one of the two calls is left.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    counter->Release();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();                                                // one too many does nothing
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a new model after leaving
    CoUninitialize();
}

TEST_F(ComTest, CreatesTheRegisteredClassThroughItsLibrary) {
    ICounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    ASSERT_NE(counter, nullptr);
    LONG total = 0;
    // 40 and then 2 give 42 only if the object keeps its sum between calls.
    EXPECT_EQ(counter->Add(40, &total), S_OK);
    EXPECT_EQ(counter->Add(2, &total), S_OK);
    EXPECT_EQ(total, 42);
    BSTR name = nullptr;
    EXPECT_EQ(counter->GetName(&name), S_OK);
    // The length is read from the BSTR itself instead of searching for a zero. The caller owns the
    // string and frees it.
    EXPECT_EQ(WString(name, SysStringLen(name)), u"Counter");
    SysFreeString(name);
    // One identity through IUnknown; other interfaces are refused with the pointer cleared.
    IUnknown* unknown = nullptr;
    EXPECT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(counter));
    unknown->Release();
    // Starts as a non-null pointer, so the check for null below proves that the refused query
    // cleared it.
    void* other = &total;
    EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // One reference from creation, one added and released through IUnknown, none from the refused
    // query: this release is the last and returns 0.
    EXPECT_EQ(counter->Release(), 0u);
}

TEST_F(ComTest, FailuresTellWhatIsMissing) {
    struct Case {
        const char* what;
        CLSID clsid;
        DWORD context;
        IUnknown* outer;
        HRESULT expected;
    };
    // A live object to pass as the outer one in the aggregation row, so that row is refused for
    // aggregating and not for a bad pointer.
    ICounter* outer_object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               reinterpret_cast<void**>(&outer_object)),
              S_OK);
    // Each row fails at a different step, from the look-up to the factory. CLSCTX_LOCAL_SERVER is
    // 0x4 and lacks the in-process bit 0x1, so a registered class is still reported as not
    // registered; CLSCTX_ALL includes that bit and gets as far as the library.
    const Case cases[] = {
        {"not registered", CLSID_Unregistered, CLSCTX_INPROC_SERVER, nullptr, REGDB_E_CLASSNOTREG},
        {"no in-process context", CLSID_TestCounter, CLSCTX_LOCAL_SERVER, nullptr, REGDB_E_CLASSNOTREG},
        {"library missing", CLSID_Missing, CLSCTX_INPROC_SERVER, nullptr, CO_E_DLLNOTFOUND},
        {"library is no server", CLSID_NoServer, CLSCTX_INPROC_SERVER, nullptr, CO_E_ERRORINDLL},
        {"library does not serve the class", CLSID_NotServed, CLSCTX_ALL, nullptr, CLASS_E_CLASSNOTAVAILABLE},
        {"aggregation", CLSID_TestCounter, CLSCTX_INPROC_SERVER, outer_object, CLASS_E_NOAGGREGATION},
    };
    for (const auto& c : cases) {
        // Deliberately not null, so that each failure has to clear the result to pass.
        void* object = &outer_object;
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, IID_ICounter, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, nullptr),
              E_POINTER);
    outer_object->Release();
}

TEST_F(ComTest, UnusedLibrariesAreUnloadedOnlyWhenTheyAgree) {
    auto loaded = [] { return GetModuleHandleW(kServerPath) != nullptr; };
    ICounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    // The function lives in the server library, so the pointer must not be called once the library
    // is unloaded; here the live counter still holds it in place.
    const auto live = reinterpret_cast<TestServerLiveFunction>(
        GetProcAddress(GetModuleHandleW(kServerPath), "TestServerLive"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live(), 1);  // the factory is gone again, the object lives
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loaded());  // an object lives

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock belongs to the server and outlasts the factory released on the next line. After the
    // counter goes too, the lock alone keeps the library loaded.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    counter->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loaded());  // locked

    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // Balances the earlier LockServer(TRUE). The factory has to be released as well before the
    // library can agree to go.
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded());
    // And it loads again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    EXPECT_TRUE(loaded());
    counter->Release();
}

// Checks the memory layout directly as well as through the functions, since code that receives a
// BSTR may read the prefix itself.
TEST(Bstr, KeepsItsLengthBeforeAndAZeroAfter) {
    struct Case {
        const char16_t* text;
        UINT length;  // characters taken
        WString expected;
    };
    const Case cases[] = {
        {u"abcdef", 3, u"abc"},
        {u"a\0b", 3, WString(u"a\0b", 3)},  // an embedded zero is part of the string
        {u"", 0, u""},
        {nullptr, 4, WString(4, u'\0')},
    };
    for (const auto& c : cases) {
        BSTR text = SysAllocStringLen(c.text, c.length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(SysStringLen(text), c.length);
        // A character takes two bytes, so the three characters of the first row give a byte length
        // of 6, and the prefix holds the same number.
        EXPECT_EQ(SysStringByteLen(text), c.length * 2);
        DWORD prefix = 0;
        // The prefix is the four bytes in front of the characters; memcpy reads them without
        // treating character storage as a DWORD.
        std::memcpy(&prefix, reinterpret_cast<const BYTE*>(text) - 4, 4);
        EXPECT_EQ(prefix, c.length * 2);
        EXPECT_EQ(WString(text, c.length), c.expected);
        // The terminator lies beyond the counted length, so even the empty string has one to read.
        EXPECT_EQ(text[c.length], u'\0');
        SysFreeString(text);
    }
    BSTR text = SysAllocString(u"Quendar");
    EXPECT_EQ(SysStringLen(text), 7u);
    SysFreeString(text);
    // Null text gives no string here, unlike SysAllocStringLen above, which returns zeros of the
    // asked length. Null is also accepted for the length and for freeing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(TaskMemory, AllocatesAndFrees) {
    auto* block = static_cast<char*>(CoTaskMemAlloc(16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', 16);
    block = static_cast<char*>(CoTaskMemRealloc(block, 64));
    ASSERT_NE(block, nullptr);
    // Index 15 is the last byte of the first 16, so it shows that growing to 64 kept the whole old
    // content, even if the block moved.
    EXPECT_EQ(block[15], 'x');
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

}  // namespace
