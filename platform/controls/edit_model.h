// What a single-line edit control decides, without a window: its text, the caret and the selection, what
// typing, deleting and the arrow keys do to them, the limit and the styles that refuse characters, and
// how far the text scrolls so that the caret stays in view.
//
// Positions are character indices 0..length. The selection runs between the anchor and the caret; typing
// replaces it.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/core/text.h"

namespace vsd::controls {

enum class EditKey { kLeft, kRight, kHome, kEnd, kBackspace, kDelete };

struct EditOptions {
    bool number = false;     // ES_NUMBER: digits only
    bool read_only = false;  // ES_READONLY
    bool uppercase = false;  // ES_UPPERCASE
    bool lowercase = false;  // ES_LOWERCASE
};

class EditModel {
  public:
    explicit EditModel(EditOptions options = EditOptions{}) : options_(options) {}

    const WString& text() const { return text_; }
    int caret() const { return caret_; }
    int SelectionStart() const { return std::min(anchor_, caret_); }
    int SelectionEnd() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }

    // WM_SETTEXT: the text cut to the limit, the caret at its start, nothing selected.
    void SetText(WStringView text);
    // EM_SETSEL: start -1 removes the selection (the caret stays); end -1 (or past the end) is the end. The
    // caret goes to `end`.
    void SetSelection(int start, int end);
    // EM_LIMITTEXT: 0 restores the largest limit. Text already longer stays.
    void SetLimit(int limit);
    int limit() const { return limit_; }
    void SetReadOnly(bool read_only) { options_.read_only = read_only; }

    // Typing and EM_REPLACESEL: replaces the selection with as much of the text as the limit and the
    // styles allow. Answers whether the text changed.
    bool Replace(WStringView text);
    bool Type(WCHAR c);  // a character message; control characters other than backspace are ignored
    // Keys; `extend` (Shift held) moves the caret and keeps the anchor. Answers whether the text changed.
    bool Key(EditKey key, bool extend);

    // Where a tap lands: the boundary nearest to x, given each character's end position in pixels
    // (`ends[i]` is where character i ends, measured from the text's start).
    static int PositionAt(const std::vector<int>& ends, int x);
    // The first pixel of the text shown at the left edge so that the caret, at `caret_x`, lies inside a
    // view `width` pixels wide; `offset` is the current one. The text scrolls by a third of the width.
    static int ScrollToShow(int offset, int caret_x, int width, int text_width);

  private:
    bool Accepts(WCHAR c) const;
    EditOptions options_;
    WString text_;
    int caret_ = 0;
    int anchor_ = 0;
    int limit_ = kLargestLimit;
    static constexpr int kLargestLimit = 0x7FFFFFFE;
};

}  // namespace vsd::controls
