// Keys in a dialog: tab stops skip what cannot take the focus, arrows stay inside their group and click the
// radio buttons they land on, and the action and end keys answer the buttons the dialog has.
#include <gtest/gtest.h>

#include "platform/controls/dialog_navigation.h"
#include "platform/window/window.h"

namespace {

using vsd::controls::DialogKey;
using vsd::controls::DialogKeyAction;
using vsd::controls::DialogNavigator;
using vsd::controls::NavigationItem;
using namespace vsd::controls;

constexpr DWORD kGroup = WS_GROUP;
constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kStop = WS_VISIBLE | WS_TABSTOP;

// The enable page with its two radio buttons, then a label, an edit, a hidden button, a disabled button, a
// list and the OK and Cancel buttons.
DialogNavigator SettingsLike() {
    return DialogNavigator({
        {1023, kStop | kGroup, DLGC_BUTTON | DLGC_RADIOBUTTON},                     // 0
        {1024, kShown, DLGC_BUTTON | DLGC_RADIOBUTTON, true},                       // 1 checked
        {1020, kShown | kGroup, DLGC_STATIC},                                       // 2
        {1030, kStop | kGroup, DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL},  // 3
        {1031, WS_TABSTOP | kGroup, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},            // 4 hidden
        {1032, kStop | WS_DISABLED, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},            // 5 disabled
        {1010, kStop | kGroup, DLGC_WANTARROWS},                                    // 6 list
        {IDOK, kStop | kGroup, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},                   // 7
        {IDCANCEL, kStop, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},                      // 8
    });
}

TEST(DialogNavigation, KeysMoveTheFocusOrSendTheCommandTheDialogExpects) {
    const auto nav = SettingsLike();
    using A = DialogKeyAction;
    struct Case {
        const char* name;
        DialogKey key;
        int focused;
        int default_id;
        DialogKeyAction expected;
    };
    const Case cases[] = {
        {"tab skips hidden and disabled buttons", DialogKey::kTab, 3, 0, {A::kFocus, 6, 0, false}},
        {"tab wraps into the radio group, onto its checked button",
         DialogKey::kTab,
         8,
         0,
         {A::kFocus, 1, 0, false}},
        {"back tab from the first wraps to the last", DialogKey::kBackTab, 0, 0, {A::kFocus, 8, 0, false}},
        {"down in a radio group clicks the next radio", DialogKey::kDown, 0, 0, {A::kFocus, 1, 0, true}},
        {"down wraps inside the group", DialogKey::kDown, 1, 0, {A::kFocus, 0, 0, true}},
        {"up wraps the other way", DialogKey::kUp, 0, 0, {A::kFocus, 1, 0, true}},
        {"arrows belong to the edit", DialogKey::kRight, 3, 0, {}},
        {"arrows belong to the list", DialogKey::kDown, 6, 0, {}},
        {"right moves between OK and Cancel", DialogKey::kRight, 7, 0, {A::kFocus, 8, 0, false}},
        {"action on a push button clicks it", DialogKey::kAction, 8, 0, {A::kCommand, 8, IDCANCEL, false}},
        {"action elsewhere sends the default button",
         DialogKey::kAction,
         6,
         0,
         {A::kCommand, -1, IDOK, false}},
        {"the dialog's own default id wins", DialogKey::kAction, 3, 1010, {A::kCommand, -1, 1010, false}},
        {"a disabled default button does nothing", DialogKey::kAction, 3, 1032, {}},
        {"escape cancels", DialogKey::kEscape, 3, 0, {A::kCommand, -1, IDCANCEL, false}},
        {"the end key cancels", DialogKey::kEnd, 6, 0, {A::kCommand, -1, IDCANCEL, false}},
        {"nothing focused: tab finds the first stop", DialogKey::kTab, -1, 0, {A::kFocus, 1, 0, false}},
        {"back tab into the group lands on the checked button",
         DialogKey::kBackTab,
         3,
         0,
         {A::kFocus, 1, 0, false}},
        {"nothing focused: arrows do nothing", DialogKey::kDown, -1, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nav.Decide(c.key, c.focused, c.default_id), c.expected) << c.name;
}

TEST(DialogNavigation, GroupsAndDefaults) {
    const auto nav = SettingsLike();
    EXPECT_EQ(nav.FirstTabStop(), 0);
    EXPECT_EQ(nav.Group(1), (std::pair<int, int>{0, 2}));
    EXPECT_EQ(nav.Group(8), (std::pair<int, int>{7, 9}));
    EXPECT_EQ(nav.DefaultId(0), IDOK);

    // Without a default push button the action key answers IDOK; a lone stop tabs to itself.
    const DialogNavigator lone({{5, kStop, DLGC_WANTCHARS}, {6, kShown, DLGC_STATIC}});
    EXPECT_EQ(lone.DefaultId(0), IDOK);
    EXPECT_EQ(lone.NextTabStop(0, false), 0);
    EXPECT_EQ(lone.Decide(DialogKey::kTab, 0, 0), DialogKeyAction{});
    const DialogNavigator none({{6, kShown, DLGC_STATIC}});
    EXPECT_EQ(none.FirstTabStop(), -1);
    // A control that wants every key keeps the action and end keys too.
    const DialogNavigator greedy({{7, kStop, DLGC_WANTALLKEYS}});
    EXPECT_EQ(greedy.Decide(DialogKey::kAction, 0, 0), DialogKeyAction{});
}

}  // namespace
