/*
 * Works from its arguments alone and keeps no state between calls. The layout is computed in
 * 96-dpi units, and each rectangle is turned into screen pixels as it is stored. A control's place
 * says whether there is room for it, while whether a button is enabled is decided separately, so a
 * page needs both answers.
 */
#include "settings/tag_list_rules.h"

#include <algorithm>

#include "common/owner_draw.h"

namespace vsd::settings {
namespace {

// 0 contacts, 1 SIM entries, 2 programs.
int Group(std::int32_t type) {
    // Any type that is neither SIM nor program counts as a contact.
    if (type == kTypeSim)
        return 1;
    return type == kTypeProgram ? 2 : 0;
}

Place Scaled(int x, int y, int width, int height, int dpi, bool shown = true) {
    return {ScaleToDpi(x, dpi), ScaleToDpi(y, dpi), ScaleToDpi(width, dpi), ScaleToDpi(height, dpi), shown};
}

}  // namespace

void SortVoiceTagRows(std::vector<VoiceTagRow>& rows,
                      const std::function<int(const WString&, const WString&)>& compare) {
    // Stable, so rows that tie on every key keep their incoming order.
    std::stable_sort(rows.begin(), rows.end(), [&](const VoiceTagRow& a, const VoiceTagRow& b) {
        if (Group(a.type) != Group(b.type))
            return Group(a.type) < Group(b.type);
        const int names = compare(a.name, b.name);
        if (names != 0)
            return names < 0;
        // Equal rows must give false here, as std::stable_sort needs a strict ordering.
        return Group(a.type) == 0 && a.type < b.type;
    });
}

TagListButtons TagListButtonStates(TagListKind kind, int rows, bool selected, bool tagged,
                                   OperationState state) {
    const bool idle = state == OperationState::kIdle;
    TagListButtons b;
    if (kind == TagListKind::kVoiceTags) {
        b.play = b.remove = b.record = b.exp = b.list = rows > 0 && idle;
        b.imp = idle;
        return b;
    }
    // Recording needs no existing tag, so an untagged row can get its first one.
    b.play = b.remove = selected && idle && tagged;
    b.record = selected && idle;
    b.raw = kind == TagListKind::kSim && rows > 0 && idle;
    b.list = kind == TagListKind::kSim ? rows > 0 && idle : selected && idle;
    return b;
}

TagListLayout LayOutTagListPage(int width, int height, int dpi) {
    // The page's client size in 96-dpi pixels, so that every place below is scaled once.
    const int w = dpi > 0 ? (width * 96 + dpi / 2) / dpi : width;
    const int h = dpi > 0 ? (height * 96 + dpi / 2) / dpi : height;
    TagListLayout l;
    // At h = 72 the test 32 < 32 fails, and the buttons and panel are marked not shown.
    l.buttons = 32 < h - 40;
    l.list = Scaled(8, 7, w - 16, l.buttons ? h - 40 : h - 13, dpi);
    l.no_item = Scaled(16, 13, w - 32, 18, dpi);
    const bool b = l.buttons;
    l.record = Scaled(8, h - 27, 35, 21, dpi, b);
    l.play = Scaled(52, h - 27, 35, 21, dpi, b);
    l.remove = Scaled(96, h - 27, 35, 21, dpi, b);
    l.right = Scaled(w - 43, h - 27, 35, 21, dpi, b);
    l.left = Scaled(w - 87, h - 27, 35, 21, dpi, b);
    // The panel covers the list's lower part and ends level with it: for h = 188 the list spans 7
    // to 155, the frame 51 to 155.
    l.frame = Scaled(8, h - 137, w - 16, 104, dpi, b);
    l.name = Scaled(16, h - 132, w - 32, 18, dpi, b);
    l.status = Scaled(32, h - 114, w - 64, 36, dpi, b);
    l.progress = Scaled(16, h - 78, w - 32, 11, dpi, b);
    l.stop = Scaled((w - 35) / 2, h - 61, 35, 21, dpi, b);
    return l;
}

int SimRowHeight(int display_mode) {
    return display_mode == 2 ? 33 : 16;
}

}  // namespace vsd::settings
