/*
 * Works out what a key does in a dialog from a list of item styles and dialog codes alone. Decide
 * first lets the focused item keep the key through its dialog code, then turns Tab into a walk
 * over the tab stops, an arrow into a walk inside the focused item's group, and the remaining keys
 * into a command id. The result is only a description, which the caller has to carry out. Nothing
 * here changes the items, so an answer depends on them and the arguments alone.
 */
#include "platform/controls/dialog_navigation.h"

#include "platform/window/window.h"

namespace vsd::controls {

bool DialogNavigator::CanFocus(int item) const {
    if (item < 0 || item >= static_cast<int>(items_.size()))
        return false;
    const auto& it = items_[static_cast<std::size_t>(item)];
    return (it.style & WS_VISIBLE) && !(it.style & WS_DISABLED) && !(it.dialog_code & DLGC_STATIC);
}

int DialogNavigator::FirstTabStop() const {
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        if (CanFocus(i) && (items_[static_cast<std::size_t>(i)].style & WS_TABSTOP))
            return i;
    }
    return -1;
}

int DialogNavigator::NextTabStop(int from, bool backwards) const {
    const int n = static_cast<int>(items_.size());
    if (n == 0)
        return -1;
    // Without a valid focus the walk begins just outside the list: forwards from n - 1, so the
    // first step lands on 0, and backwards from 0, so it lands on n - 1.
    const int start = (from >= 0 && from < n) ? from : (backwards ? 0 : n - 1);
    for (int step = 1; step <= n; ++step) {
        // C++ keeps the sign in %, hence the second n: with 5 items, start 0 and one step back,
        // (-1 % 5 + 5) % 5 is 4.
        const int i = ((start + (backwards ? -step : step)) % n + n) % n;
        if (CanFocus(i) && (items_[static_cast<std::size_t>(i)].style & WS_TABSTOP))
            return i;
    }
    return from;
}

// The range is half open. With WS_GROUP on items 0 and 3 of 5, item 1 gives {0, 3} and item 4
// gives {3, 5}. A bad index gives an empty range.
std::pair<int, int> DialogNavigator::Group(int item) const {
    const int n = static_cast<int>(items_.size());
    if (item < 0 || item >= n)
        return {0, 0};
    int first = item;
    while (first > 0 && !(items_[static_cast<std::size_t>(first)].style & WS_GROUP))
        --first;
    int end = item + 1;
    while (end < n && !(items_[static_cast<std::size_t>(end)].style & WS_GROUP))
        ++end;
    return {first, end};
}

int DialogNavigator::NextInGroup(int from, bool backwards) const {
    const auto [first, end] = Group(from);
    const int size = end - first;
    // Starting at 1 and stopping before size leaves out `from` itself. An empty group never enters
    // the loop, so there is no modulo by zero.
    for (int step = 1; step < size; ++step) {
        const int offset = ((from - first + (backwards ? -step : step)) % size + size) % size;
        if (CanFocus(first + offset))
            return first + offset;
    }
    return from;
}

int DialogNavigator::DefaultId(int default_id) const {
    if (default_id != 0)
        return default_id;
    for (const auto& item : items_) {
        if (item.dialog_code & DLGC_DEFPUSHBUTTON)
            return item.id;
    }
    return IDOK;
}

DialogKeyAction DialogNavigator::Decide(DialogKey key, int focused, int default_id) const {
    const bool valid = focused >= 0 && focused < static_cast<int>(items_.size());
    // With no valid focus the code is 0, so no flag test below can pass and `focused` is never
    // used as an index.
    const UINT code = valid ? items_[static_cast<std::size_t>(focused)].dialog_code : 0;
    if (code & DLGC_WANTALLKEYS)
        return {};
    auto is_radio = [&](int i) {
        return (items_[static_cast<std::size_t>(i)].dialog_code & DLGC_RADIOBUTTON) != 0;
    };
    // Turns a target into an action. If several radio buttons of the group are checked, the last
    // one that can take the focus wins; if none is, the target stays. A target equal to the
    // focused item gives kNone.
    auto focus = [&](int to, bool by_arrow) {
        DialogKeyAction action;
        if (to >= 0 && !by_arrow && is_radio(to)) {
            // Tabbing into a radio group lands on its checked button.
            const auto [first, end] = Group(to);
            for (int i = first; i < end; ++i) {
                if (is_radio(i) && items_[static_cast<std::size_t>(i)].checked && CanFocus(i))
                    to = i;
            }
        }
        if (to < 0 || to == focused)
            return action;
        action.kind = DialogKeyAction::kFocus;
        action.item = to;
        // Only an arrow asks for a click, so tabbing through a radio group doesn't change its
        // choice.
        action.click = by_arrow && is_radio(to);
        return action;
    };
    switch (key) {
        case DialogKey::kTab:
        case DialogKey::kBackTab:
            if (code & DLGC_WANTTAB)
                return {};
            return focus(NextTabStop(focused, key == DialogKey::kBackTab), false);
        case DialogKey::kUp:
        case DialogKey::kDown:
        case DialogKey::kLeft:
        case DialogKey::kRight:
            if ((code & DLGC_WANTARROWS) || !valid)
                return {};
            return focus(NextInGroup(focused, key == DialogKey::kUp || key == DialogKey::kLeft), true);
        case DialogKey::kAction: {
            // A focused push button answers for itself; otherwise the default button.
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                return {DialogKeyAction::kCommand, focused, items_[static_cast<std::size_t>(focused)].id,
                        false};
            const int id = DefaultId(default_id);
            // An id that no item carries passes this loop and is still sent, as IDOK is in a
            // dialog without such a button.
            for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
                // A disabled default button does nothing.
                if (items_[static_cast<std::size_t>(i)].id == id &&
                    (items_[static_cast<std::size_t>(i)].style & WS_DISABLED))
                    return {};
            }
            return {DialogKeyAction::kCommand, -1, id, false};
        }
        case DialogKey::kEscape:
        case DialogKey::kEnd:
            return {DialogKeyAction::kCommand, -1, IDCANCEL, false};
    }
    return {};
}

}  // namespace vsd::controls
