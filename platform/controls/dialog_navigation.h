// Where the keys move in a dialog, without windows: tab stops, groups, radio groups and the keys that end
// it. The items are the dialog's controls in their order (the template's), each described by its window
// style and the answer it gives to WM_GETDLGCODE.
#pragma once

#include <vector>

#include "platform/core/types.h"

namespace vsd::controls {

// WM_GETDLGCODE answers.
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DLGC_STATIC = 0x0100;
inline constexpr UINT DLGC_BUTTON = 0x2000;

struct NavigationItem {
    int id = 0;
    DWORD style = 0;  // WS_TABSTOP, WS_GROUP, WS_VISIBLE, WS_DISABLED
    UINT dialog_code = 0;
    bool checked = false;  // a radio button's check
};

enum class DialogKey {
    kTab,
    kBackTab,
    kUp,
    kDown,
    kLeft,
    kRight,
    kAction,  // the Enter key or the centre of the direction pad
    kEscape,
    kEnd,  // the phone's end key
};

struct DialogKeyAction {
    enum Kind {
        kNone,     // the key is the control's own (or nothing to do)
        kFocus,    // move the focus to `item`
        kCommand,  // send WM_COMMAND with `id` (a button's click, IDOK, IDCANCEL)
    };
    Kind kind = kNone;
    int item = -1;
    int id = 0;
    bool click = false;  // with kFocus: an arrow landed on a radio button, which is clicked too
    bool operator==(const DialogKeyAction&) const = default;
};

class DialogNavigator {
  public:
    explicit DialogNavigator(std::vector<NavigationItem> items) : items_(std::move(items)) {}

    // The first item that can take the focus by tab (visible, enabled, WS_TABSTOP), or -1.
    int FirstTabStop() const;
    // The next (or previous) tab stop after `from`, wrapping around; `from` itself when it is the only one.
    int NextTabStop(int from, bool backwards) const;
    // The first and one-past-last index of the group `item` belongs to: from the nearest WS_GROUP at or
    // before it to the next WS_GROUP.
    std::pair<int, int> Group(int item) const;
    // The next (or previous) item of the group that can take the focus, wrapping inside the group.
    int NextInGroup(int from, bool backwards) const;
    // The id the action key sends: the focused push button's own, else the default id.
    // `default_id` is the dialog's own (DM_SETDEFID) or 0 for the first default push button, then IDOK.
    int DefaultId(int default_id) const;

    DialogKeyAction Decide(DialogKey key, int focused, int default_id) const;

  private:
    bool CanFocus(int item) const;
    std::vector<NavigationItem> items_;
};

}  // namespace vsd::controls
