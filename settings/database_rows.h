// The rows of the SIM and programs pages: copies of one kind of the tag database's objects, each marked when
// the engine holds a tag for it, with the stamp (database and model file times) that says when to read them
// again.
#pragma once

#include <cstdint>
#include <vector>

#include "contracts/tag_database.h"
#include "controls/tag_rules.h"
#include "platform/core/text.h"
#include "platform/core/time.h"

namespace vsd::settings {

struct DatabaseRow {
    std::int32_t id = 0;
    std::uint16_t flags = 0;
    WString name;
    WString data;  // the SIM entry's number (programs: empty)
    bool tagged = false;
};

struct RowStamp {
    FILETIME database{};
    FILETIME model{};
    friend bool operator==(const RowStamp& a, const RowStamp& b) {
        return a.database.dwLowDateTime == b.database.dwLowDateTime &&
               a.database.dwHighDateTime == b.database.dwHighDateTime &&
               a.model.dwLowDateTime == b.model.dwLowDateTime &&
               a.model.dwHighDateTime == b.model.dwHighDateTime;
    }
};

// Every object of `kind` (0 SIM, 1 programs), the SIM entries with their numbers.
std::vector<DatabaseRow> LoadDatabaseRows(VSDDBHandle database, int kind);
// Marks the rows that have a tag of `type` (11 SIM entry, 0 program).
void MarkDatabaseRows(std::vector<DatabaseRow>& rows, const std::vector<TagPair>& tags, std::uint32_t type);

}  // namespace vsd::settings
