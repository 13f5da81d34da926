/*
 * Creates COM objects from in-process servers, and converts GUIDs, hands out task memory and
 * manages BSTRs. CoCreateInstance gets a class factory through CoGetClassObject, which requires an
 * apartment on the calling thread, looks up the class's library in the registry, loads it once and
 * calls its DllGetClassObject. Each thread counts its own initializations, while the list of
 * loaded servers and the number of threads in an apartment are shared by the process under one
 * lock. When the last such thread leaves, the servers that agree are unloaded.
 */
#include "platform/com/com.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/handles.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

// The apartment of each thread: how often CoInitializeEx succeeded on it, and in which model.
struct Apartment {
    int count = 0;
    // Has meaning only while count is above 0; the first CoInitializeEx on a thread overwrites it.
    DWORD model = COINIT_MULTITHREADED;
};
thread_local Apartment t_apartment;

// The in-process servers loaded so far, by device path (case-insensitive). Each keeps one library reference
// until CoFreeUnusedLibraries unloads it.
struct Server {
    WString path;
    HMODULE module;
    DllGetClassObjectFunction get_class_object;
    DllCanUnloadNowFunction can_unload_now;  // null: never unloaded
};

struct ComState {
    std::recursive_mutex lock;  // a server's DllGetClassObject may itself create objects
    std::vector<Server> servers;
    // Counts threads, not calls: a thread that initialized twice adds 1.
    int apartments = 0;  // threads of the process in an apartment
};

ComState& State() {
    static auto* state = new ComState;  // never destroyed: servers may be released during exit
    return *state;
}

// The digit's value, or -1 for any other character; both cases are accepted, so 'b' and 'B' give
// 11.
int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, or empty.
WString InprocServerPath(REFCLSID clsid) {
    const WString key_name = u"CLSID\\" + FormatGuid(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    WCHAR path[MAX_PATH + 1] = {};
    DWORD type = 0;
    // One character less than the buffer is offered, and the buffer starts zeroed, so the text
    // stays terminated even when the stored value has no terminator. A value that does not fit
    // fails and counts as no server.
    DWORD size = sizeof(path) - sizeof(WCHAR);
    const LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return WString(path, wcslen16(path));
}

// The loaded server of that library, loading it the first time. Caller holds the lock.
const Server* LoadServer(const WString& path, HRESULT& failure) {
    // The pointer returned points into this vector, so it holds only until the list changes and
    // must not be used after the lock is released. failure is written only when the result is
    // null.
    auto& servers = State().servers;
    for (const auto& server : servers) {
        if (EqualsNoCase(server.path, path))
            return &server;
    }
    const HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        failure = CO_E_DLLNOTFOUND;
        return nullptr;
    }
    const auto get = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    // A library without the entry point is released and not listed, so a later request tries it
    // afresh.
    if (!get) {
        FreeLibrary(module);
        failure = CO_E_ERRORINDLL;
        return nullptr;
    }
    const auto can_unload =
        reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
    servers.push_back(Server{path, module, get, can_unload});
    return &servers.back();
}

}  // namespace

WString FormatGuid(const GUID& guid) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    WString text;
    text.reserve(38);
    // Writes a fixed number of digits from the highest down, with leading zeros: put(0x1A, 4)
    // shifts by 12, 8, 4 and 0 and gives "001A".
    auto put = [&](std::uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text.push_back(kDigits[(value >> shift) & 0xF]);
    };
    text.push_back(u'{');
    put(guid.Data1, 8);
    text.push_back(u'-');
    put(guid.Data2, 4);
    text.push_back(u'-');
    put(guid.Data3, 4);
    text.push_back(u'-');
    // The first two bytes of Data4 form the fourth group and the other six the last one, in memory
    // order.
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    text.push_back(u'-');
    for (int i = 2; i < 8; ++i)
        put(guid.Data4[i], 2);
    text.push_back(u'}');
    return text;
}

// The reverse of FormatGuid, strict about the form: a missing brace, a blank or a different length
// gives no value.
std::optional<GUID> ParseGuid(WStringView text) {
    // "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}": braces and dashes at fixed places, hexadecimal digits elsewhere.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return std::nullopt;
    std::uint8_t digits[32];
    std::size_t n = 0;
    // The 36 places between the braces hold 4 dashes and 32 digits, so a text that passes fills
    // the array exactly.
    for (std::size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != u'-')
                return std::nullopt;
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        digits[n++] = static_cast<std::uint8_t>(digit);
    }
    // Joins digits from the highest down: 1, A, 2 become 0x1A2. Digits 0 to 15 make the first
    // three fields, and each pair from 16 on makes one byte of Data4.
    auto value = [&](std::size_t first, std::size_t count) {
        std::uint32_t v = 0;
        for (std::size_t i = first; i < first + count; ++i)
            v = v << 4 | digits[i];
        return v;
    };
    GUID guid{};
    guid.Data1 = value(0, 8);
    guid.Data2 = static_cast<WORD>(value(8, 4));
    guid.Data3 = static_cast<WORD>(value(12, 4));
    for (std::size_t i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<BYTE>(value(16 + 2 * i, 2));
    return guid;
}

}  // namespace vsd

using vsd::State;

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
    const DWORD model = coinit & COINIT_APARTMENTTHREADED;
    auto& apartment = vsd::t_apartment;
    // A repeated call in the same model returns S_FALSE but still counts, so it needs its own
    // CoUninitialize. A call refused for another model changes nothing and needs none.
    if (apartment.count > 0) {
        if (apartment.model != model)
            return RPC_E_CHANGED_MODE;
        ++apartment.count;
        return S_FALSE;
    }
    apartment.count = 1;
    apartment.model = model;
    std::lock_guard guard(State().lock);
    ++State().apartments;
    return S_OK;
}

void CoUninitialize() {
    auto& apartment = vsd::t_apartment;
    // An unmatched call is ignored instead of taking the count below 0; only the call that brings
    // it to 0 goes on.
    if (apartment.count == 0 || --apartment.count > 0)
        return;
    bool last;
    {
        std::lock_guard guard(State().lock);
        last = --State().apartments == 0;
    }
    if (last)
        CoFreeUnusedLibraries();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Checked for the calling thread alone: another thread's initialization does not help.
    if (vsd::t_apartment.count == 0)
        return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;  // only in-process servers here
    const vsd::WString path = vsd::InprocServerPath(clsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    // The function pointer is copied out under the lock, because the list entry may move once the
    // lock is free. The server's own code then runs without holding up other threads here.
    DllGetClassObjectFunction get_class_object;
    {
        std::lock_guard guard(State().lock);
        HRESULT failure = E_FAIL;
        const auto* server = vsd::LoadServer(path, failure);
        if (!server)
            return failure;
        get_class_object = server->get_class_object;
    }
    return get_class_object(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    const HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // Guards against a server that reports success but hands back no factory.
    if (!factory)
        return E_UNEXPECTED;
    const HRESULT created = factory->CreateInstance(outer, iid, object);
    // The factory serves this one object and is released whether or not the creation succeeded.
    factory->Release();
    return created;
}

void CoFreeUnusedLibraries() {
    std::lock_guard guard(State().lock);
    auto& servers = State().servers;
    for (auto it = servers.begin(); it != servers.end();) {
        if (it->can_unload_now && it->can_unload_now() == S_OK) {
            FreeLibrary(it->module);
            // erase returns the following entry, so only the other branch advances; advancing here
            // too would skip a server.
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
}

LPVOID CoTaskMemAlloc(std::size_t size) {
    // A request for 0 bytes takes one, so null means only that memory ran out.
    return std::malloc(size ? size : 1);
}
LPVOID CoTaskMemRealloc(LPVOID memory, std::size_t size) {
    // Size 0 shrinks the block instead of leaving the result to realloc. On failure the result is
    // null and the old block still belongs to the caller.
    return std::realloc(memory, size ? size : 1);
}
void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
    const vsd::WString text = vsd::FormatGuid(guid);
    // The capacity counts characters with the terminator, so 39 are needed. A smaller buffer is
    // left untouched and the result is 0.
    const int needed = static_cast<int>(text.size()) + 1;
    if (!buffer || capacity < needed)
        return 0;
    std::memcpy(buffer, text.c_str(), sizeof(WCHAR) * static_cast<std::size_t>(needed));
    return needed;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid)
        return E_INVALIDARG;
    // A null text is treated like a malformed one, and in both cases the caller's value stays as
    // it was.
    const auto guid = text ? vsd::ParseGuid(vsd::WStringView(text, wcslen16(text))) : std::nullopt;
    if (!guid)
        return CO_E_CLASSSTRING;
    *clsid = *guid;
    return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    return CLSIDFromString(text, iid);
}

// A BSTR's block: the byte length, the characters, a terminating 0.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // Bounds the whole block below 2 GB, so the byte count fits its DWORD prefix and the sizes
    // below cannot overflow.
    if (length > (0x7FFFFFFFu - sizeof(DWORD) - sizeof(WCHAR)) / sizeof(WCHAR))
        return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(WCHAR);
    auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(sizeof(DWORD) + bytes + sizeof(WCHAR)));
    if (!block)
        return nullptr;
    const auto prefix = static_cast<DWORD>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    // The caller gets the address just after the prefix. For "abc" the block is 4 + 6 + 2 = 12
    // bytes, the prefix holds 6 and the pointer is 4 bytes in.
    auto* characters = reinterpret_cast<BSTR>(block + sizeof(DWORD));
    // The length decides how much is copied, so zeros inside the text are kept; without a text the
    // characters are zeroed for the caller to fill.
    if (text) {
        std::memcpy(characters, text, bytes);
    } else {
        std::memset(characters, 0, bytes);
    }
    characters[length] = 0;
    return characters;
}

BSTR SysAllocString(LPCOLESTR text) {
    return text ? SysAllocStringLen(text, static_cast<UINT>(wcslen16(text))) : nullptr;
}

void SysFreeString(BSTR text) {
    // Steps back over the prefix to the address that was allocated, so only strings from
    // SysAllocStringLen or SysAllocString may be passed.
    if (text)
        CoTaskMemFree(reinterpret_cast<std::uint8_t*>(text) - sizeof(DWORD));
}

UINT SysStringByteLen(BSTR text) {
    if (!text)
        return 0;
    DWORD bytes;
    std::memcpy(&bytes, reinterpret_cast<const std::uint8_t*>(text) - sizeof(DWORD), sizeof bytes);
    return bytes;
}

UINT SysStringLen(BSTR text) {
    // Taken from the stored byte count, not by looking for a terminator, so zeros inside the
    // string count; null gives 0.
    return SysStringByteLen(text) / sizeof(WCHAR);
}
