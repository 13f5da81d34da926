#include "settings/settings_rules.h"

#include "common/owner_draw.h"

namespace vsd::settings {

int ChooseStartPage(const StartFacts& facts) {
    if (facts.stored_tags > 0)
        return 0;
    if (facts.contacts > 0)
        return 1;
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
    if (s(38) < height - s(40)) {
        return {{s(8), s(7), width - s(16), height - s(40)},
                {width - s(43), height - s(27), s(35), s(21)},
                {s(8), height - s(25), width - s(51), s(18)}};
    }
    return {{s(8), s(7), width - s(16), height - s(13)}, {0, 0, 0, 0, false}, {0, 0, 0, 0, false}};
}

}  // namespace vsd::settings
