// The decisions of the three tag list pages (every tag, the SIM entries, the programs) apart from any window:
// the order of the voice tag page's rows, which button each page enables, and where the controls go.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "controls/tag_rules.h"
#include "platform/core/text.h"

namespace vsd::settings {

enum class TagListKind { kVoiceTags, kSim, kPrograms };

// A row of the voice tag page: one stored tag and its owner's name.
struct VoiceTagRow {
    std::uint32_t id = 0;
    std::int32_t type = 0;
    WString name;
};
// Contacts (types 1 to 10) first, by name and, for equal names, by type; then SIM entries (11) by name; then
// programs (0) by name. `compare` orders two names (<0, 0, >0) as the user's locale does.
void SortVoiceTagRows(std::vector<VoiceTagRow>& rows,
                      const std::function<int(const WString&, const WString&)>& compare);

struct TagListButtons {
    bool play = false, remove = false, record = false, exp = false, imp = false, raw = false, list = false;
};
// `rows` the row count, `selected` whether the selection mark names a row, `tagged` whether that row has a
// tag.
TagListButtons TagListButtonStates(TagListKind kind, int rows, bool selected, bool tagged,
                                   OperationState state);

struct TagListLayout {
    Place list, no_item, record, play, remove, right, left, frame, name, status, progress, stop;
    bool buttons = false;  // the buttons and the recording panel have room
};
// `right` is Exp (voice tag page) or Raw (SIM page), `left` Imp; pixels of a screen of `dpi`.
TagListLayout LayOutTagListPage(int width, int height, int dpi);

// The SIM page's row height in pixels at 96 dpi: 16 in one-line mode (1), 33 in two-line mode (2).
int SimRowHeight(int display_mode);

}  // namespace vsd::settings
