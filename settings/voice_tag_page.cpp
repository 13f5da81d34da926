/*
 * Shows the stored voice tags as a sorted list and starts their export and import. Rebuild turns
 * the model file's tags into rows_, asking OwnerName about each, and painting and deletion then
 * work on that snapshot by row index. Two members decide whether the snapshot still holds:
 * model_time_ follows the model file, and complete_ turns false when a SIM owner could not be
 * looked up. Phone numbers are not kept in the rows; Detail fetches them at each paint.
 */
#include "settings/voice_tag_page.h"

#include "common/owner_draw.h"
#include "controls/list_rows.h"
#include "platform/fs/system.h"
#include "platform/resources/resources.h"
#include "settings/phone_tag_owners.h"
#include "settings/settings_resources.h"
#include "settings/voice_tag_exchange.h"

namespace vsd::settings {
namespace {

constexpr int kRowPicture = 146;
constexpr int kNameCapacity = 260;

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// CompareStringW answers 1, 2 or 3 for less, equal and greater; subtracting CSTR_EQUAL (2) turns
// that into -1, 0 or 1.
int CompareNames(const WString& a, const WString& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) -
           CSTR_EQUAL;
}

}  // namespace

VoiceTagPage::VoiceTagPage(HWND dialog, LPARAM init_param)
    : TagListPage(dialog, init_param, TagListKind::kVoiceTags, IDC_TAG_LIST) {
    // Loaded without LR_SHARED, so the icon is the page's own and picture_ has to release it.
    picture_.Reset(static_cast<HICON>(LoadImageW(context_.instance(), MAKEINTRESOURCEW(kRowPicture),
                                                 IMAGE_ICON, ScaleX(32), ScaleY(32), 0)));
}

bool VoiceTagPage::OwnerName(const TagPair& tag, WString* name, bool* retry) {
    if (tag.category == kTypeSim || tag.category == kTypeProgram) {
        VSDDBObject object{};
        const int kind = tag.category == kTypeSim ? VSDDB_KIND_SIM : VSDDB_KIND_APP;
        if (VSDDB_GetObject(context_.database(), static_cast<std::int32_t>(tag.id), kind, &object, TRUE,
                            FALSE) != VSDDB_OK) {
            *retry |= tag.category == kTypeSim;
            return false;
        }
        // The name lies in a buffer of the database handle that a later lookup replaces, so it is
        // copied at once.
        name->assign(object.name != nullptr ? object.name : u"");
        return true;
    }
    if (tag.category < 1 || tag.category > 10)
        return false;
    WCHAR text[kNameCapacity] = {};
    const bool named = context_.contacts.GetContact(tag.id, text, kNameCapacity, nullptr, 0);
    WCHAR number[kNumberCapacity] = {};
    const bool numbered =
        tag.category <= 9 && context_.contacts.GetNumber(tag.id, number, kNumberCapacity, tag.category);
    name->assign(text);
    // For types 1 to 9 a name or a number is enough, so a row can have an empty name; type 10 is
    // not asked for a number and needs the name.
    return named || numbered;
}

bool VoiceTagPage::Rebuild(bool forced) {
    const FILETIME time = ModelFileTime();
    // A missed SIM name is tried again once the SIM list file exists, even when the model file has
    // not changed.
    const bool retry = !complete_ && VSDDB_IsDBReady(context_.database(), VSDDB_KIND_SIM) == 0;
    if (!forced && SameTime(time, model_time_) && !retry)
        return false;
    // This time was read before the tags are, so a write in between still makes the next call
    // rebuild.
    model_time_ = time;
    std::vector<VoiceTagRow> rows;
    bool incomplete = false;
    for (const TagPair& tag : StoredTags()) {
        WString name;
        if (OwnerName(tag, &name, &incomplete))
            rows.push_back({tag.id, static_cast<std::int32_t>(tag.category), std::move(name)});
    }
    SortVoiceTagRows(rows, CompareNames);
    complete_ = !incomplete;
    rows_ = std::move(rows);
    return true;
}

WString VoiceTagPage::Detail(const VoiceTagRow& row) {
    const WCHAR* key = NumberTypeLabelKey(row.type);
    const WString label = key != nullptr ? context_.Text(key) : WString();
    if (label.empty())
        return {};
    WCHAR number[kNumberCapacity] = {};
    if (row.type == kTypeSim)
        VSDDB_GetPhoneNumber(context_.database(), static_cast<std::int32_t>(row.id), number, kNumberCapacity);
    else if (row.type >= 1 && row.type <= 9)
        context_.contacts.GetNumber(row.id, number, kNumberCapacity, static_cast<DWORD>(row.type));
    // Types without a number lookup, and failed lookups, leave the buffer empty and show the label
    // alone.
    return number[0] != 0 ? label + u" " + number : label;
}

void VoiceTagPage::PaintRow(const DRAWITEMSTRUCT& item) {
    const int row = static_cast<int>(item.itemID);
    if (!ValidRow(row))
        return;
    const VoiceTagRow& r = rows_[static_cast<std::size_t>(row)];
    PaintVoiceTagRow(item, picture_.get(), bold(), r.name, Detail(r));
}

void VoiceTagPage::AfterDelete(int row) {
    if (ValidRow(row))
        rows_.erase(rows_.begin() + row);
    SetRowsKeepingSelection(list_, RowCount());
    // The selection stays at the same index, or moves to the new last row: deleting row 4 of 5
    // selects min(4, 3) = 3.
    if (RowCount() > 0)
        SelectRow(list_, std::min(row, RowCount() - 1));
    ShowLabel(u"NoItem", RowCount() == 0);
    UpdateButtons();
}

bool VoiceTagPage::OnPageCommand(int id) {
    if (id != IDC_EXPORT && id != IDC_IMPORT)
        return false;
    context_.controller.StopOperation();
    PhoneTagOwners owners(context_.contacts, context_.database());
    VoiceTagExchange exchange(context_.texts, owners);
    if (id == IDC_EXPORT)
        exchange.Export(dialog_);
    else
        exchange.Import(dialog_);
    return true;
}

void VoiceTagPage::PaintPageButton(const DRAWITEMSTRUCT& item) {
    if (item.CtlID == IDC_EXPORT)
        DrawIconButton(item, context_.instance(), kExportIcons.normal, kExportIcons.disabled);
    else if (item.CtlID == IDC_IMPORT)
        DrawIconButton(item, context_.instance(), kImportIcons.normal, kImportIcons.disabled);
}

}  // namespace vsd::settings
