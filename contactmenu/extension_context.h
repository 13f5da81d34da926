// What the Contacts extension keeps for its commands: the texts, a contact store connection (open from the
// first use until the extension goes), the engine, the resource module "FernickRes.dll" and the contact the
// command is for. The engine, the resource module and the texts live only from Init to Shutdown, around one
// command.
#pragma once

#include <memory>

#include "common/contact_store.h"
#include "common/engine_client.h"
#include "common/text_resource.h"
#include "platform/contacts/cedb.h"
#include "platform/window/window.h"

namespace vsd::fernick {

inline constexpr const WCHAR* kResourceModuleName = u"\\FernickRes.dll";

// The engine's text file in the host program's folder ("\\Windows" when the folder is not known).
WString EngineTextFilePath();

class ExtensionContext {
  public:
    ExtensionContext() = default;
    ExtensionContext(const ExtensionContext&) = delete;
    ExtensionContext& operator=(const ExtensionContext&) = delete;
    virtual ~ExtensionContext() = default;

    // The engine (in the host's apartment), the resource module from the host program's folder and the
    // texts; false when the engine or the resource module is missing.
    virtual bool Init();
    // Everything Init made, let go; harmless when nothing was made.
    virtual void Shutdown();

    void SetCurrentContact(CEOID oid) { current_contact_ = oid; }
    // True when the store lists a phone number for the contact.
    bool HasPhoneNumber(CEOID oid);
    // The number dialog of the current contact, modal, owned by `owner`. Not built into this library yet:
    // E_NOTIMPL, and nothing is shown.
    HRESULT RunNumberDialog(HWND owner);

  private:
    bool OpenContacts();

    std::unique_ptr<TextResourceFile> texts_;
    ContactStore contacts_;
    EngineClient engine_{false};
    HMODULE resource_module_ = nullptr;
    CEOID current_contact_ = 0;
};

}  // namespace vsd::fernick
