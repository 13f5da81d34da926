/*
 * Supplies the program list's rows from the tag database, reading them again only when forced, on
 * the first successful pass, or when the database's or the model's file time has changed.
 */
#include "settings/programs_page.h"

#include "settings/settings_resources.h"

namespace vsd::settings {

ProgramsPage::ProgramsPage(HWND dialog, LPARAM init_param)
    : TagListPage(dialog, init_param, TagListKind::kPrograms, IDC_PROGRAM_LIST) {
    ShowWindow(GetDlgItem(dialog, IDC_RUN), SW_HIDE);
}

bool ProgramsPage::Rebuild(bool forced) {
    const VSDDBHandle database = context_.database();
    if (VSDDB_IsDBReady(database, VSDDB_KIND_APP) != 0) {
        ShowLabel(u"NotReady", true);  // the last rows stay
        return false;
    }
    // The times are taken before the rows are read: a change during the read leaves an older stamp
    // behind, so the next call reads again.
    RowStamp stamp;
    VSDDB_GetDBFileTime(database, VSDDB_KIND_APP, &stamp.database);
    stamp.model = ModelFileTime();
    if (!forced && read_ && stamp == stamp_)
        return false;
    std::vector<DatabaseRow> rows = LoadDatabaseRows(database, VSDDB_KIND_APP);
    MarkDatabaseRows(rows, StoredTags(), kTypeProgram);
    stamp_ = stamp;
    read_ = true;
    rows_ = std::move(rows);
    return true;
}

void ProgramsPage::PaintRow(const DRAWITEMSTRUCT& item) {
    const int row = static_cast<int>(item.itemID);
    // Windows can ask an empty list to paint item -1, which has no row.
    if (ValidRow(row)) {
        const DatabaseRow& r = rows_[static_cast<std::size_t>(row)];
        PaintProgramRow(item, mark_icon(), r.name, r.tagged);
    }
}

}  // namespace vsd::settings
