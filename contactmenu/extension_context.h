// What the Contacts extension keeps for its commands: the texts, a contact store connection (open from the
// first use until the extension goes), the engine, the resource module "FernickRes.dll" and the contact the
// command is for. The engine, the resource module and the texts live only from Init to Shutdown, around one
// command.
#pragma once

#include "common/unique_handle.h"
#include "controls/tag_context.h"
#include "platform/contacts/cedb.h"
#include "platform/window/window.h"

namespace vsd::fernick {

inline constexpr const WCHAR* kResourceModuleName = u"\\FernickRes.dll";

// The engine's text file in the host program's folder ("\\Windows" when the folder is not known).
WString EngineTextFilePath();

class ExtensionContext {
  public:
    ExtensionContext();
    ExtensionContext(const ExtensionContext&) = delete;
    ExtensionContext& operator=(const ExtensionContext&) = delete;
    virtual ~ExtensionContext() = default;

    // The engine (in the host's apartment), the resource module from the host program's folder and the
    // texts; false when the engine or the resource module is missing.
    virtual bool Init();
    // Everything Init made, let go; harmless when nothing was made.
    virtual void Shutdown();

    void SetCurrentContact(CEOID oid) { tags_.current_contact = oid; }
    // True when the store lists a phone number for the contact.
    bool HasPhoneNumber(CEOID oid);
    // The number dialog of the current contact from the resource module's template 100, modal, owned by
    // `owner`; S_OK when it ran.
    HRESULT RunNumberDialog(HWND owner);

  private:
    bool OpenContacts();

    TagContext tags_;  // the texts, the contact store, the controller, the resource module, the contact
};

}  // namespace vsd::fernick
