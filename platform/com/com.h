// COM of the device: GUIDs, HRESULTs, IUnknown and IClassFactory, apartments, in-process servers found
// through HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, task memory and BSTRs.
//
// Interfaces are C++ abstract classes whose virtual functions are the interface's slots in order; they have
// no virtual destructor (that would add slots): objects free themselves in Release. An in-process server is a
// device library that exports, with extern "C", DllGetClassObject and (to be unloadable) DllCanUnloadNow.
// Objects are called directly from any thread: the device has no marshalling.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/text.h"
#include "platform/core/types.h"

// --- GUIDs -------------------------------------------------------------------------------------------------

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

// GUID constants are constexpr but not inline: an inline variable of a library becomes a "unique" symbol
// that keeps the library loaded forever, so a server defining one could never be unloaded. Define the
// classes and interfaces of a server the same way.
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// --- HRESULTs ----------------------------------------------------------------------------------------------

inline constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
    return static_cast<HRESULT>((std::uint32_t{severity} << 31) | (std::uint32_t{facility} << 16) |
                                (std::uint32_t{code} & 0xFFFF));
}
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline constexpr unsigned HRESULT_CODE(HRESULT hr) {
    return static_cast<std::uint32_t>(hr) & 0xFFFF;
}
inline constexpr unsigned HRESULT_FACILITY(HRESULT hr) {
    return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFF;
}
inline constexpr unsigned HRESULT_SEVERITY(HRESULT hr) {
    return static_cast<std::uint32_t>(hr) >> 31;
}

inline constexpr unsigned SEVERITY_SUCCESS = 0;
inline constexpr unsigned SEVERITY_ERROR = 1;
inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_WIN32 = 7;

inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? 0 : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, error & 0xFFFF);
}

// S_OK and E_FAIL come with the base types.
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);

// --- Interfaces --------------------------------------------------------------------------------------------

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// --- Apartments and objects --------------------------------------------------------------------------------

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// S_OK the first time on a thread, S_FALSE when the thread already is in that model (count it with a
// CoUninitialize too), RPC_E_CHANGED_MODE when it is in the other one.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
// Leaves the thread's apartment after as many calls as CoInitializeEx succeeded; when the last apartment of
// the process goes, the libraries that allow it are unloaded.
void CoUninitialize();
// Loads the class's InprocServer32 library (once; later calls reuse it) and asks its DllGetClassObject.
// CO_E_NOTINITIALIZED on a thread without an apartment, REGDB_E_CLASSNOTREG when the class has no in-process
// server (or the context asks for none), CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL
// when it exports no DllGetClassObject; otherwise what the library answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object);
// CoGetClassObject for IClassFactory, then its CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
// Unloads each loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

LPVOID CoTaskMemAlloc(std::size_t size);
LPVOID CoTaskMemRealloc(LPVOID memory, std::size_t size);
void CoTaskMemFree(LPVOID memory);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 39 characters with the terminator, or 0 when they do not fit.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
// The text in braces, hexadecimal digits in either case; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

// --- BSTRs -------------------------------------------------------------------------------------------------
// A BSTR points at its characters; the 32-bit byte length sits just before them and a 0 just after them.

using BSTR = OLECHAR*;
BSTR SysAllocString(LPCOLESTR text);                  // null for null text
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // length characters of text (zeros for null text)
void SysFreeString(BSTR text);                        // null is fine
UINT SysStringLen(BSTR text);                         // characters; 0 for null
UINT SysStringByteLen(BSTR text);

// --- What an in-process server exports ---------------------------------------------------------------------

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

namespace vsd {

WString FormatGuid(const GUID& guid);
std::optional<GUID> ParseGuid(WStringView text);

}  // namespace vsd
