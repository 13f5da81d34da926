// Fernick.dll, the Contacts menu extension: its class, its module-wide count of live objects and server
// locks, and its registration.
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace vsd::fernick {

// {2C0E9904-F32D-4f53-875F-479F5CA81E18}
constexpr CLSID CLSID_ContactMenuExtension = {
    0x2C0E9904, 0xF32D, 0x4F53, {0x87, 0x5F, 0x47, 0x9F, 0x5C, 0xA8, 0x1E, 0x18}};
inline constexpr const WCHAR* kLibraryName = u"\\Fernick.dll";
inline constexpr const WCHAR* kMenuTitle = u"Add Voice Tag...";

struct Module {
    HMODULE handle = nullptr;
    std::atomic<long> count{0};  // live extension objects and server locks
};
Module& TheModule();

// The five keys, each with its default text; errors are ignored.
void RegisterServer();
// InprocServer32, the class key, then the three extension keys; errors are ignored.
void UnregisterServer();

}  // namespace vsd::fernick
