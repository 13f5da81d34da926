/*
 * Turns plain counts and sizes into decisions, without window calls or stored state, so each
 * result depends on the arguments alone. The start page and the help topic come from short chains
 * of cases, while the layouts scale 96 dpi distances to the screen's dpi before combining them
 * with pixel sizes. EnableLabelWidth belongs before LayOutEnablePage, because the label heights
 * passed to the layout are measured at the width it gives.
 */
#include "settings/settings_rules.h"

#include <algorithm>

#include "common/owner_draw.h"

namespace vsd::settings {

int ChooseStartPage(const StartFacts& facts) {
    if (facts.stored_tags > 0)
        return 0;
    if (facts.contacts > 0)
        return 1;
    // Without the SIM page the programs page moves up from index 3 to 2.
    if (!facts.sim_page)
        return facts.program_objects > 0 ? 2 : 0;
    if (facts.sim_objects > 0)
        return 2;
    return facts.program_objects > 0 ? 3 : 0;
}

WString HelpTopic(PageKind page, const WString& sim_text) {
    switch (page) {
        case PageKind::kContacts:
            return u"phone";
        case PageKind::kSim:
            return sim_text;
        case PageKind::kPrograms:
            return u"program";
        case PageKind::kAbout:
            return u"Main_Contents";
        case PageKind::kVoiceTags:
        case PageKind::kEnable:
            break;
    }
    return u"Voice Tag";
}

ContactsLayout LayOutContactsPage(int width, int height, int dpi) {
    const auto s = [dpi](int v) { return ScaleToDpi(v, dpi); };
    const Place no_item{s(16), s(13), width - s(32), s(18)};
    // At 96 dpi the button row appears only when the height exceeds 78. On a page of 240 by 200
    // the list ends at y 167 and the label ends at x 197, where the button begins.
    if (s(38) < height - s(40)) {
        return {{s(8), s(7), width - s(16), height - s(40)},
                {width - s(43), height - s(27), s(35), s(21)},
                {s(8), height - s(25), width - s(51), s(18)},
                no_item};
    }
    return {{s(8), s(7), width - s(16), height - s(13)}, {0, 0, 0, 0, false}, {0, 0, 0, 0, false}, no_item};
}

namespace {

constexpr int kRadioMark = 13;        // the radio button's mark at 96 dpi
constexpr int kRadioLabelGap = 4;     // between the mark and the label
constexpr int kRadioTextPadding = 4;  // above and below a label of several lines

}  // namespace

int EnableLabelWidth(int button_width, int dpi) {
    return button_width - ScaleToDpi(kRadioMark, dpi) - ScaleToDpi(kRadioLabelGap, dpi);
}

EnableLayout LayOutEnablePage(int width, int button_height, int off_text_height, int on_text_height,
                              int dpi) {
    const auto s = [dpi](int v) { return ScaleToDpi(v, dpi); };
    const int button_width = width - s(16);
    const int x = (width - button_width) / 2;
    const auto height = [&](int text_height) {
        // At 96 dpi a label 30 high with a button height of 20 gives 34, which puts the second
        // button at y 52 + 34 + 6 = 92.
        return std::max(button_height, text_height + s(kRadioTextPadding));
    };
    const Place off{x, s(52), button_width, height(off_text_height)};
    const Place on{x, off.y + off.height + s(6), button_width, height(on_text_height)};
    return {off, on};
}

}  // namespace vsd::settings
