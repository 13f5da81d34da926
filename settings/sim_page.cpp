/*
 * Fills a tag list page with the SIM entries and rereads them when the database or the voice model
 * has changed. TagListPage shows the rows when Rebuild returns true; false means either that
 * nothing changed or that NotReady has already shown the empty state. The display mode decides the
 * row height and the painting, and the Raw button flips it.
 */
#include "settings/sim_page.h"

#include <string>

#include "common/owner_draw.h"
#include "common/unique_handle.h"
#include "engine/engine_settings.h"
#include "platform/registry/registry.h"
#include "platform/window/paint.h"
#include "settings/settings_resources.h"

namespace vsd::settings {
namespace {

constexpr DWORD kPhoneHasNoSim = 0x2;

// HKLM\System\State\Phone Status says there is no SIM card.
bool NoSimCard() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS)
        return false;
    const auto status = static_cast<DWORD>(engine::ReadNumberSetting(key.get(), u"Status", 0));
    return (status & kPhoneHasNoSim) != 0;
}

}  // namespace

SimPage::SimPage(HWND dialog, LPARAM init_param)
    : TagListPage(dialog, init_param, TagListKind::kSim, IDC_SIM_LIST),
      mode_(context_.support_sim() == 2 ? 2 : 1) {}

// ShowRows puts up the "NoItem" label for an empty list, so "NotReady" must be set after it.
// Clearing read_ makes the next Rebuild read again even when the stamp is unchanged.
void SimPage::NotReady() {
    rows_.clear();
    read_ = false;
    ShowRows();
    ShowLabel(u"NotReady", true);
}

bool SimPage::Rebuild(bool forced) {
    const VSDDBHandle database = context_.database();
    const bool no_card = NoSimCard();
    if (VSDDB_IsDBReady(database, VSDDB_KIND_SIM) != 0) {
        NotReady();
        return false;
    }
    // Taken before the rows are read, so a change during the read gives a different stamp next
    // time. The model's time is part of it because the marks depend on the stored tags.
    RowStamp stamp;
    VSDDB_GetDBFileTime(database, VSDDB_KIND_SIM, &stamp.database);
    stamp.model = ModelFileTime();
    if (!forced && read_ && stamp == stamp_)
        return false;
    std::vector<DatabaseRow> rows = LoadDatabaseRows(database, VSDDB_KIND_SIM);
    // An empty result counts as not ready only without a card; with one, the page shows "NoItem".
    if ((rows.empty() && no_card) || (!rows.empty() && (rows.front().flags & VSDDB_FLAG_UNAVAILABLE) != 0)) {
        NotReady();
        return false;
    }
    MarkDatabaseRows(rows, StoredTags(), kTypeSim);
    stamp_ = stamp;
    read_ = true;
    rows_ = std::move(rows);
    return true;
}

void SimPage::PaintRow(const DRAWITEMSTRUCT& item) {
    const int row = static_cast<int>(item.itemID);
    if (!ValidRow(row))
        return;
    const DatabaseRow& r = rows_[static_cast<std::size_t>(row)];
    PaintSimRow(item, mode_, mark_icon(), bold(), r.name, r.data, r.tagged);
}

bool SimPage::OnPageCommand(int id) {
    if (id != IDC_RAW)
        return false;
    mode_ = mode_ == 1 ? 2 : 1;
    SetListItemHeight(list_, ScaleY(SimRowHeight(mode_)));
    RegistryKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, engine::kSpeechKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key.Receive(), nullptr) == ERROR_SUCCESS) {
        const WString text = FromUtf8(std::to_string(mode_));
        // The size is in bytes and includes the terminator: "2" takes (1 + 1) * 2 = 4. If the key
        // cannot be opened, the mode still changes for this page.
        RegSetValueExW(key.get(), u"SupportSIM", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    ShowRows();
    InvalidateRect(GetDlgItem(dialog_, IDC_RAW), nullptr, TRUE);
    InvalidateRect(list_, nullptr, TRUE);
    return true;
}

void SimPage::PaintPageButton(const DRAWITEMSTRUCT& item) {
    if (item.CtlID != IDC_RAW)
        return;
    const IconPair icons = mode_ == 1 ? kRawOneLineIcons : kRawTwoLineIcons;
    DrawIconButton(item, context_.instance(), icons.normal, icons.disabled);
}

}  // namespace vsd::settings
