/*
 * Keeps the text, caret and selection of a single-line field and the rules for editing them,
 * without any window. The selection runs between anchor_ and caret_, in either direction, and is
 * empty when they are equal. Typing, pasting, Backspace and Delete all end in Replace, which
 * applies the filter and the limit; SetText bypasses the filter and read-only. The bool results
 * mean that the text changed, not that the caret moved.
 */
#include "platform/controls/edit_model.h"

#include <algorithm>

namespace vsd::controls {

namespace {

WCHAR ToUpper(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

}  // namespace

void EditModel::SetText(WStringView text) {
    text_ = WString(text.substr(0, static_cast<std::size_t>(limit_)));
    caret_ = anchor_ = 0;
}

void EditModel::SetSelection(int start, int end) {
    const int length = static_cast<int>(text_.size());
    // A start of -1 drops the selection and leaves the caret in place. A negative end means the
    // end of the text, so 0 and -1 on five characters give anchor 0 and caret 5.
    if (start == -1) {
        anchor_ = caret_;
        return;
    }
    if (end < 0 || end > length)
        end = length;
    start = std::clamp(start, 0, length);
    anchor_ = start;
    caret_ = end;
}

void EditModel::SetLimit(int limit) {
    // Text already longer than a new limit stays; only later insertions are cut.
    limit_ = limit <= 0 ? kLargestLimit : limit;
}

bool EditModel::Accepts(WCHAR c) const {
    // Tabs and line breaks fall here too, so pasted text is joined into one line.
    if (c < 0x20)
        return false;
    return !options_.number || (c >= u'0' && c <= u'9');
}

bool EditModel::Replace(WStringView text) {
    if (options_.read_only)
        return false;
    WString accepted;
    for (WCHAR c : text) {
        if (!Accepts(c))
            continue;
        if (options_.uppercase)
            c = ToUpper(c);
        else if (options_.lowercase)
            c = FoldCase(c);
        accepted.push_back(c);
    }
    const int start = SelectionStart();
    const int end = SelectionEnd();
    // The selection's characters count as free: with limit 10, 8 characters and 3 selected, room
    // is 10 - (8 - 3) = 5. Text longer than a lowered limit can make it negative, which is treated
    // as 0 below.
    const long long room =
        static_cast<long long>(limit_) - (static_cast<long long>(text_.size()) - (end - start));
    if (room < static_cast<long long>(accepted.size()))
        accepted.resize(static_cast<std::size_t>(std::max(0LL, room)));
    // An empty replacement still counts as a change when there is a selection to remove.
    if (accepted.empty() && start == end)
        return false;
    text_.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), accepted);
    caret_ = anchor_ = start + static_cast<int>(accepted.size());
    return true;
}

bool EditModel::Type(WCHAR c) {
    if (c == u'\b')
        return Key(EditKey::kBackspace, false);
    // Checked before Replace, which would otherwise delete the selection for a character that is
    // not accepted.
    if (!Accepts(c))
        return false;
    return Replace(WStringView(&c, 1));
}

bool EditModel::Key(EditKey key, bool extend) {
    const int length = static_cast<int>(text_.size());
    auto move = [&](int to) {
        caret_ = std::clamp(to, 0, length);
        if (!extend)
            anchor_ = caret_;
        return false;
    };
    switch (key) {
        case EditKey::kLeft:
            // Without Shift a selection collapses to its start.
            if (!extend && HasSelection())
                return move(SelectionStart());
            return move(caret_ - 1);
        case EditKey::kRight:
            if (!extend && HasSelection())
                return move(SelectionEnd());
            return move(caret_ + 1);
        case EditKey::kHome:
            return move(0);
        case EditKey::kEnd:
            return move(length);
        case EditKey::kBackspace:
        case EditKey::kDelete:
            if (options_.read_only)
                return false;
            if (!HasSelection()) {
                const int other = key == EditKey::kBackspace ? caret_ - 1 : caret_ + 1;
                if (other < 0 || other > length)
                    return false;
                // Deleting one character is selecting it and replacing it with nothing: Backspace
                // at 3 puts the anchor at 2 and removes the character between.
                anchor_ = other;
            }
            return Replace(u"");
    }
    return false;
}

// With ends 10 and 20, x up to 4 gives position 0, 5 to 14 gives 1, and anything beyond gives 2.
int EditModel::PositionAt(const std::vector<int>& ends, int x) {
    int start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        // Past the middle of a character the caret goes after it.
        if (x < (start + ends[i] + 1) / 2)
            return static_cast<int>(i);
        start = ends[i];
    }
    return static_cast<int>(ends.size());
}

int EditModel::ScrollToShow(int offset, int caret_x, int width, int text_width) {
    if (width <= 0)
        return 0;
    // Jumping a third of the width past the edge avoids scrolling at each character. With width 90
    // and offset 0, a caret at 100 gives 100 - 90 + 30 = 40; if the text is just 100 wide, the
    // clamp lowers that to 11.
    const int step = std::max(1, width / 3);
    if (caret_x < offset)
        offset = std::max(0, caret_x - step);
    else if (caret_x >= offset + width)
        offset = caret_x - width + step;
    // Never scroll further than the text needs (the caret after the last character stays in view).
    return std::clamp(offset, 0, std::max(0, text_width + 1 - width));
}

}  // namespace vsd::controls
