// What every voice tag screen needs of its program: the texts, the contact store, the controller, the
// resource module with the icons 103 to 121, and the contact a number dialog shows. The settings program's
// SettingsContext and the Contacts extension build on it.
#pragma once

#include "common/contact_store.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "controls/voice_tag_controller.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd {

// How the number dialog differs in the Contacts extension's resource module: its "No Item" label is 1007, its
// list keeps its own procedure (only the row height is set), and a SIM contact's rows are all SIM numbers.
struct NumberDialogForm {
    int no_item_label = 1008;
    bool subclass_list = true;
    bool sim_contact_rows = false;
};
inline constexpr NumberDialogForm kContactsExtensionForm{1007, false, true};

struct TagContext {
    NumberDialogForm form;
    TextResourceFile texts;
    ContactStore contacts;
    VoiceTagController controller;
    UniqueModule resource_module;
    DWORD current_contact = 0;

    // The localized text of a key (at most 255 characters); empty when there is none.
    WString Text(LPCWSTR key);
};

// The message a training result shows, with the advice for the next try below it, after two alert beeps,
// with OK only; nothing for success, a stop or an empty text.
void ShowTrainingResult(TagContext& context, HWND owner, HRESULT result);

// Loads an icon of the resource module at the list and button size (16 pixels at 96 dpi); null without one.
HICON LoadTagIcon(HINSTANCE module, int id);

}  // namespace vsd
