/*
 * Builds the ordered list that SettingsSheet turns into property sheet pages, with two entries
 * depending on the context. Position matters: ChooseStartPage returns an index into this list, and
 * OnHelp looks up the current tab in it.
 */
#include "settings/sheet_pages.h"

#include "controls/dialog_object.h"
#include "settings/about_page.h"
#include "settings/contacts_page.h"
#include "settings/enable_page.h"
#include "settings/settings_resources.h"
#include "settings/tag_list_pages.h"

namespace vsd::settings {

std::vector<SheetPage> SheetPages(const SettingsContext& context) {
    std::vector<SheetPage> pages;
    pages.push_back({PageKind::kVoiceTags, IDD_VOICE_TAG_PAGE, u"VoiceTag", VoiceTagPageProc});
    pages.push_back({PageKind::kContacts, IDD_CONTACTS_PAGE, u"Contacts", DialogObjectProc<ContactsPage>});
    if (context.support_sim() != 0)
        pages.push_back({PageKind::kSim, IDD_SIM_PAGE, u"SIM", SimPageProc});
    // Another page added before this one would shift the fixed indexes that ChooseStartPage
    // returns.
    pages.push_back({PageKind::kPrograms, IDD_PROGRAMS_PAGE, u"Application", ProgramsPageProc});
    if (context.enable_page())
        pages.push_back({PageKind::kEnable, IDD_ENABLE_PAGE, u"IDS_SETTING", DialogObjectProc<EnablePage>});
    pages.push_back({PageKind::kAbout, IDD_ABOUT_PAGE, u"IDS_ABOUT", DialogObjectProc<AboutPage>});
    return pages;
}

}  // namespace vsd::settings
