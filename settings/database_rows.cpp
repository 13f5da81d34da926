/*
 * Copies the tag database's objects of one kind into rows that own their strings, unmarked at
 * first, so that a second step can flag the rows whose id appears among the stored tags.
 */
#include "settings/database_rows.h"

namespace vsd::settings {

std::vector<DatabaseRow> LoadDatabaseRows(VSDDBHandle database, int kind) {
    std::vector<DatabaseRow> rows;
    std::int32_t count = 0;
    VSDDBObject* objects = nullptr;
    const bool with_data = kind == VSDDB_KIND_SIM;
    if (VSDDB_GetAllObject(database, kind, &count, &objects, TRUE, with_data ? TRUE : FALSE) == VSDDB_OK) {
        rows.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const VSDDBObject& o = objects[i];
            DatabaseRow row{o.id, o.flags, o.name != nullptr ? WString(o.name) : WString(), {}, false};
            if (with_data && o.data != nullptr) {
                const std::size_t bytes = o.flags & VSDDB_DATALEN_MASK;
                // Two bytes make one character, low byte first: 0x35 0x00 gives '5'. The bound
                // drops an odd last byte and also holds for a length of 0.
                for (std::size_t b = 0; b + 1 < bytes; b += 2) {
                    const auto c = static_cast<WCHAR>(o.data[b] | (o.data[b + 1] << 8));
                    if (c == 0)
                        break;
                    row.data.push_back(c);
                }
            }
            rows.push_back(std::move(row));
        }
    }
    // The rows hold their own copies by now; this runs after a failed read too.
    VSDDB_FreeAllObject(database, kind);
    return rows;
}

void MarkDatabaseRows(std::vector<DatabaseRow>& rows, const std::vector<TagPair>& tags, std::uint32_t type) {
    for (DatabaseRow& row : rows) {
        // Cleared first, so marking again drops the mark of a tag since deleted.
        row.tagged = false;
        for (const TagPair& tag : tags)
            row.tagged |= tag.category == type && tag.id == static_cast<std::uint32_t>(row.id);
    }
}

}  // namespace vsd::settings
