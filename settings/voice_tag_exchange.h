// VoiceTagExchange: export and import of voice tags as the owner runs them from the voice tag page. Export
// writes every tag into a file the owner names (on the storage card when there is one), first under a
// temporary name that is renamed when the whole file is written; import maps the chosen file read-only,
// refuses it whole when it is not a sound export file, and stores its tags in the model file under the
// engine's lock. The caller stops any running tag operation first.
#pragma once

#include "common/text_resource.h"
#include "platform/window/window.h"
#include "settings/tag_owners.h"
#include "settings/voice_tag_file.h"
#include "settings/voice_tag_transfer.h"

namespace vsd {

enum class ExchangeResult {
    kDone,
    kNoModelFile,  // the engine's settings or the model file cannot be had, or the engine stays busy
    kCannotWrite,  // the file cannot be created or written (card full, removed, read-only)
    kCannotOpen,   // the import file cannot be opened or mapped
    kRefused,      // the import file is not a sound export file
};

class VoiceTagExchange {
  public:
    VoiceTagExchange(TextResourceFile& texts, TagOwners& owners) : texts_(texts), owners_(owners) {}

    // The save dialog, then the file; a failure is told in a message box owned by `owner`.
    void Export(HWND owner);
    // The open dialog, then the import; afterwards the page's timer 2 fires at once so that it rebuilds its
    // list.
    void Import(HWND page);

    // The work behind the dialogs.
    ExchangeResult ExportTo(LPCWSTR path, ExportCount* count = nullptr);
    ExchangeResult ImportFrom(LPCWSTR path, ImportCount* count = nullptr,
                              VoiceTagFileError* refused = nullptr);

  private:
    void Tell(HWND owner, LPCWSTR key);

    TextResourceFile& texts_;
    TagOwners& owners_;
};

}  // namespace vsd
