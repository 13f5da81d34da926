/*
 * Sets up and drops what one menu command needs, all held in a single TagContext. Init and
 * Shutdown bracket a command and handle the engine and the resource module. The contact store
 * opens by itself at its first use, so a phone number can be looked up for the menu without Init,
 * while RunNumberDialog belongs between Init and Shutdown.
 */
#include "contactmenu/extension_context.h"

#include "contracts/suite_names.h"
#include "controls/number_dialog.h"
#include "platform/fs/modules.h"

namespace vsd::fernick {
namespace {

constexpr DWORD kNumberListBytes = 2048;

WString HostFolderFile(LPCWSTR name) {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    // The name brings its own backslash: "\Windows" and "\FernickRes.dll" join to
    // "\Windows\FernickRes.dll".
    return WString(folder) + name;
}

}  // namespace

WString EngineTextFilePath() {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    return WString(folder[0] != 0 ? folder : u"\\Windows") + kEngineTextFileName;
}

ExtensionContext::ExtensionContext() {
    tags_.form = kContactsExtensionForm;
}

bool ExtensionContext::OpenContacts() {
    if (tags_.contacts.IsOpen())
        return true;
    tags_.contacts.SetUseFileAsName(true);
    return tags_.contacts.Open(nullptr, false);
}

bool ExtensionContext::HasPhoneNumber(CEOID oid) {
    BYTE numbers[kNumberListBytes] = {};
    if (!OpenContacts() || !tags_.contacts.GetContact(oid, nullptr, 0, numbers, sizeof numbers))
        return false;
    // Room for one entry is enough, because the question is whether a number exists, not which.
    NumberEntry first{};
    return ContactStore::ParseNumberList(numbers, sizeof numbers, &first, 1) > 0;
}

bool ExtensionContext::Init() {
    // The result is kept instead of returned at once, so the module and the texts are set up even
    // without an engine; Shutdown clears whatever was made.
    const bool engine = tags_.controller.EnsureEngine();
    tags_.resource_module.Reset(LoadLibraryW(HostFolderFile(kResourceModuleName).c_str()));
    tags_.texts.SetPath(EngineTextFilePath().c_str());
    return engine && tags_.resource_module;
}

void ExtensionContext::Shutdown() {
    tags_.controller.StopOperation();
    tags_.controller.ReleaseEngine();
    tags_.resource_module.Reset();
}

HRESULT ExtensionContext::RunNumberDialog(HWND owner) {
    if (!OpenContacts())
        return E_FAIL;
    return vsd::RunNumberDialog(tags_.resource_module.get(), owner, tags_) < 0 ? E_FAIL : S_OK;
}

}  // namespace vsd::fernick
