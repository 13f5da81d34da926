/*
 * Answers the host's context menu calls: the host sets a site, asks for the item, then asks for
 * its text or invokes it. The query and the command each read the selection afresh from the stored
 * site, so without a site both fail. QueryContextMenu stores the command id that GetCommandString
 * later compares with. The object counts itself in the module from construction to destruction,
 * which is what DllCanUnloadNow looks at.
 */
#include "contactmenu/extension_object.h"

#include <algorithm>

#include "common/text_resource.h"
#include "contactmenu/fernick_module.h"
#include "contactmenu/menu_position.h"
#include "contactmenu/selection.h"
#include "platform/core/caller_memory.h"
#include "platform/menus/menus.h"

namespace vsd::fernick {
namespace {

constexpr DWORD kMenuTextCapacity = MAX_PATH;

}  // namespace

ExtensionObject::ExtensionObject() {
    ++TheModule().count;
}

ExtensionObject::~ExtensionObject() {
    --TheModule().count;
}

HRESULT ExtensionObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Both bases derive from IUnknown, so one view has to stand for it: COM tells objects apart by
    // their IUnknown pointer, which must be the same at every request.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IObjectWithSite))
        *object = static_cast<IObjectWithSite*>(this);
    else if (IsEqualIID(iid, IID_IContextMenu))
        *object = static_cast<IContextMenu*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ExtensionObject::AddRef() {
    return ++references_;
}

ULONG ExtensionObject::Release() {
    // The new count is kept in a local, since the member is gone once the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

WString ExtensionObject::MenuText() {
    TextResourceFile texts;
    texts.SetPath(EngineTextFilePath().c_str());
    WCHAR text[kMenuTextCapacity] = {};
    // Three characters are held back for the dots: a capacity of 257 gives at most 256 characters
    // of text, 259 with the dots and 260 with the terminator.
    texts.GetLocalizedValue(u"AddVoiceTag", text, kMenuTextCapacity - 3);
    return WString(text) + u"...";
}

HRESULT ExtensionObject::QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT) {
    if (last < first)
        return E_INVALIDARG;
    SelectedContact selected;
    if (const HRESULT read = ReadSelectedContact(site_.get(), selected); FAILED(read))
        return read;
    const WString text = MenuText();
    command_ = first;
    const std::optional<UINT> position = ChooseMenuPosition(menu, index);
    if (!position)
        return E_NOTIMPL;
    InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, first, text.c_str());
    // With several contacts selected the store is not asked at all. The item is grayed by its
    // command id, so this works wherever it was inserted.
    if (selected.multiple || !context_.HasPhoneNumber(selected.oid))
        EnableMenuItem(menu, first, MF_BYCOMMAND | MF_GRAYED);
    // A success code that tells the host how many items were added.
    return 1;
}

HRESULT ExtensionObject::GetCommandString(UINT_PTR command, UINT, UINT*, LPWSTR buffer, UINT capacity) {
    if (command_ == 0 || command != command_)
        return E_FAIL;
    if (buffer == nullptr || capacity == 0)
        return E_INVALIDARG;
    const WString text = MenuText();
    // Cuts the text to fit with its terminator: a capacity of 6 leaves 5 characters, "Add V", and
    // the terminator added below makes 6 characters to write.
    const std::size_t length = std::min<std::size_t>(text.size(), capacity - 1);
    WString copy = text.substr(0, length);
    copy.push_back(0);
    if (!WriteCallerMemory(buffer, copy.c_str(), copy.size() * sizeof(WCHAR)))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT ExtensionObject::InvokeCommand(LPCMINVOKECOMMANDINFO info) {
    CMINVOKECOMMANDINFO record{};
    if (info == nullptr || !ReadCallerMemory(&record, info, sizeof record))
        return E_POINTER;
    if (record.cbSize != sizeof(CMINVOKECOMMANDINFO))
        return E_INVALIDARG;
    SelectedContact selected;
    if (const HRESULT read = ReadSelectedContact(site_.get(), selected); FAILED(read))
        return read;
    context_.SetCurrentContact(selected.oid);
    HRESULT result = S_OK;
    if (!context_.Init())
        MessageBoxW(record.hwnd, u"Fail to load SAPI or FernickRes dll!", nullptr, MB_OK);
    else
        result = context_.RunNumberDialog(record.hwnd);
    // Also runs after a failed Init, which may have made one of its parts.
    context_.Shutdown();
    return result;
}

HRESULT ExtensionObject::SetSite(IUnknown* site) {
    // The smart pointer takes over a reference without adding one, so it is added here first.
    // Doing so before the old site is released also keeps the object alive when the same site is
    // set again.
    if (site)
        site->AddRef();
    site_ = ComPtr<IUnknown>(site);  // releases the site held before
    return S_OK;
}

HRESULT ExtensionObject::GetSite(REFIID iid, void** site) {
    if (site == nullptr)
        return E_POINTER;
    *site = nullptr;
    return site_ ? site_->QueryInterface(iid, site) : E_FAIL;
}

}  // namespace vsd::fernick
