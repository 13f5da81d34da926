#include "contactmenu/extension_context.h"

#include "contracts/suite_names.h"
#include "platform/fs/modules.h"

namespace vsd::fernick {
namespace {

constexpr DWORD kNumberListBytes = 2048;

WString HostFolderFile(LPCWSTR name) {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    return WString(folder) + name;
}

}  // namespace

WString EngineTextFilePath() {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    return WString(folder[0] != 0 ? folder : u"\\Windows") + kEngineTextFileName;
}

bool ExtensionContext::OpenContacts() {
    if (contacts_.IsOpen())
        return true;
    contacts_.SetUseFileAsName(true);
    return contacts_.Open(nullptr, false);
}

bool ExtensionContext::HasPhoneNumber(CEOID oid) {
    BYTE numbers[kNumberListBytes] = {};
    if (!OpenContacts() || !contacts_.GetContact(oid, nullptr, 0, numbers, sizeof numbers))
        return false;
    NumberEntry first{};
    return ContactStore::ParseNumberList(numbers, sizeof numbers, &first, 1) > 0;
}

bool ExtensionContext::Init() {
    const bool engine = engine_.EnsureEngine();
    resource_module_ = LoadLibraryW(HostFolderFile(kResourceModuleName).c_str());
    texts_ = std::make_unique<TextResourceFile>();
    texts_->SetPath(EngineTextFilePath().c_str());
    return engine && resource_module_ != nullptr;
}

void ExtensionContext::Shutdown() {
    engine_.ReleaseEngine();
    if (resource_module_ != nullptr)
        FreeLibrary(resource_module_);
    resource_module_ = nullptr;
    texts_.reset();
}

HRESULT ExtensionContext::RunNumberDialog(HWND) {
    return E_NOTIMPL;
}

}  // namespace vsd::fernick
