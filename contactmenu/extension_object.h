// The Contacts menu extension object: IContextMenu (its primary view) and IObjectWithSite. It adds
// "Add Voice Tag..." for the selected contact and, when chosen, runs the number dialog for it.
#pragma once

#include <atomic>

#include "common/com_ptr.h"
#include "contactmenu/extension_context.h"
#include "platform/shell/context_menu.h"

namespace vsd::fernick {

class ExtensionObject final : public IContextMenu, public IObjectWithSite {
  public:
    ExtensionObject();

    // IUnknown and IObjectWithSite answer the IObjectWithSite view, IContextMenu the primary one.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) override;
    HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) override;
    HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, LPWSTR buffer,
                             UINT capacity) override;

    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID iid, void** site) override;

  private:
    ~ExtensionObject();
    // "AddVoiceTag" of the host's text file with "...", at most 259 characters.
    static WString MenuText();

    std::atomic<ULONG> references_{1};
    UINT command_ = 0;  // the first id QueryContextMenu was given; 0 until then
    ExtensionContext context_;
    ComPtr<IUnknown> site_;
};

}  // namespace vsd::fernick
