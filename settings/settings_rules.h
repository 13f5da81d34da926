// The settings program's decisions apart from any window: the start page, the help topic, and where the
// contacts, about and enable pages put their controls. Sizes are pixels at 96 dpi; callers scale them.
#pragma once

#include "controls/tag_rules.h"
#include "platform/core/geometry.h"
#include "platform/core/types.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {

struct StartFacts {
    int stored_tags;
    int contacts;
    int sim_objects;
    int program_objects;
    bool sim_page;
};
// The index (among the pages made) of the page the sheet opens on.
int ChooseStartPage(const StartFacts& facts);

// The help file's topic for a page; the SIM page's is its localized title.
WString HelpTopic(PageKind page, const WString& sim_text);

// The label over the empty list ("NoItem", "NotReady") is one line high, as on the tag list pages.
struct ContactsLayout {
    Place list, add, label, no_item;
};
// `width` and `height`: the page's client size in pixels of a screen of `dpi`.
ContactsLayout LayOutContactsPage(int width, int height, int dpi);

// The enable page's two radio buttons, centred and as wide as the page allows: "Disable" at y 52, "Enable" 6
// below it. Each is at least `button_height` high and high enough for its label broken into lines
// (`off_text_height`, `on_text_height` at the width EnableLabelWidth gives).
struct EnableLayout {
    Place off, on;
};
EnableLayout LayOutEnablePage(int width, int button_height, int off_text_height, int on_text_height, int dpi);
// The width a radio button's label has in a button `button_width` wide: the mark and its gap come first.
int EnableLabelWidth(int button_width, int dpi);

}  // namespace vsd::settings
