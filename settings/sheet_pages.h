// The pages of the settings sheet, in creation order, each with its dialog template, its title's text key
// and its dialog procedure. A page's WM_INITDIALOG lParam is its PROPSHEETPAGEW, whose lParam is the
// program's SettingsContext.
#pragma once

#include <vector>

#include "platform/dialogs/property_sheet.h"
#include "settings/settings_context.h"

namespace vsd::settings {

enum class PageKind { kVoiceTags, kContacts, kSim, kPrograms, kEnable, kAbout };

struct SheetPage {
    PageKind kind;
    WORD dialog;
    const WCHAR* title_key;
    DLGPROC procedure;
};

// The pages this program shows: the SIM page only with SupportSIM, the enable page only with
// EnableDisablePage.
std::vector<SheetPage> SheetPages(const SettingsContext& context);

// The context a page was made with, from its WM_INITDIALOG lParam.
inline SettingsContext& PageContext(LPARAM init_param) {
    return *reinterpret_cast<SettingsContext*>(reinterpret_cast<const PROPSHEETPAGEW*>(init_param)->lParam);
}

}  // namespace vsd::settings
