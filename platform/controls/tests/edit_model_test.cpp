// The single-line edit's decisions: typing over the selection, the keys with and without Shift, the limit
// and the styles that refuse characters, taps between characters and scrolling to the caret.
#include <gtest/gtest.h>

#include "platform/controls/edit_model.h"

namespace {

using vsd::WString;
using vsd::WStringView;
using vsd::controls::EditKey;
using vsd::controls::EditModel;

// Steps: 't' types, 'b' backspace, 'd' delete, 'l'/'r' arrows, 'L'/'R' with Shift, 'h' home, 'e' end,
// 'H'/'E' with Shift, 'a' selects all.
void Play(EditModel& edit, const std::string& steps, WStringView typed) {
    std::size_t next = 0;
    for (const char s : steps) {
        switch (s) {
            case 't':
                edit.Type(typed[next++]);
                break;
            case 'b':
                edit.Key(EditKey::kBackspace, false);
                break;
            case 'd':
                edit.Key(EditKey::kDelete, false);
                break;
            case 'l':
                edit.Key(EditKey::kLeft, false);
                break;
            case 'r':
                edit.Key(EditKey::kRight, false);
                break;
            case 'L':
                edit.Key(EditKey::kLeft, true);
                break;
            case 'R':
                edit.Key(EditKey::kRight, true);
                break;
            case 'h':
                edit.Key(EditKey::kHome, false);
                break;
            case 'e':
                edit.Key(EditKey::kEnd, false);
                break;
            case 'H':
                edit.Key(EditKey::kHome, true);
                break;
            case 'E':
                edit.Key(EditKey::kEnd, true);
                break;
            case 'a':
                edit.SetSelection(0, -1);
                break;
        }
    }
}

TEST(EditModel, TypingAndKeysEditTheTextAroundTheCaret) {
    struct Case {
        const char* name;
        const char16_t* start;
        std::string steps;
        const char16_t* typed;
        const char16_t* text;
        int sel_start, sel_end;
    };
    const Case cases[] = {
        {"typing appends at the caret", u"", "ttt", u"abc", u"abc", 3, 3},
        {"typing in the middle", u"ac", "erlt", u"b", u"abc", 2, 2},
        {"backspace and delete", u"abcd", "elbhd", u"", u"bd", 0, 0},
        {"backspace at the start does nothing", u"ab", "hb", u"", u"ab", 0, 0},
        {"delete at the end does nothing", u"ab", "ed", u"", u"ab", 2, 2},
        {"shift extends, typing replaces the selection", u"hello", "hRRt", u"J", u"Jllo", 1, 1},
        {"select all and type", u"555 1234", "at", u"9", u"9", 1, 1},
        {"backspace removes the selection only", u"abcdef", "eLLb", u"", u"abcd", 4, 4},
        {"left collapses a selection to its start", u"abcdef", "eLLl", u"", u"abcdef", 4, 4},
        {"right collapses it to its end", u"abcdef", "hRRr", u"", u"abcdef", 2, 2},
        {"shift home selects back to the start", u"abc", "eH", u"", u"abc", 0, 3},
        {"control characters are ignored", u"", "tt", u"\x01x", u"x", 1, 1},
    };
    for (const auto& c : cases) {
        EditModel edit;
        edit.SetText(c.start);
        Play(edit, c.steps, c.typed);
        EXPECT_EQ(edit.text(), WString(c.text)) << c.name;
        EXPECT_EQ(edit.SelectionStart(), c.sel_start) << c.name;
        EXPECT_EQ(edit.SelectionEnd(), c.sel_end) << c.name;
    }
}

TEST(EditModel, LimitsAndStylesRefuseWhatDoesNotFit) {
    EditModel digits(vsd::controls::EditOptions{.number = true});
    for (const char16_t c : std::u16string_view(u"5a5-5"))
        digits.Type(c);
    EXPECT_EQ(digits.text(), u"555");

    EditModel limited;
    limited.SetLimit(4);
    limited.SetText(u"123456");
    EXPECT_EQ(limited.text(), u"1234");
    limited.SetSelection(4, 4);
    EXPECT_FALSE(limited.Type(u'5'));
    limited.SetSelection(1, 3);
    EXPECT_TRUE(limited.Replace(u"abcdef"));  // two selected characters make room for two
    EXPECT_EQ(limited.text(), u"1ab4");
    EXPECT_EQ(limited.caret(), 3);

    EditModel read_only(vsd::controls::EditOptions{.read_only = true});
    read_only.SetText(u"fixed");
    read_only.SetSelection(0, -1);
    EXPECT_FALSE(read_only.Type(u'x'));
    EXPECT_FALSE(read_only.Key(EditKey::kBackspace, false));
    EXPECT_EQ(read_only.text(), u"fixed");

    EditModel upper(vsd::controls::EditOptions{.uppercase = true});
    upper.Replace(u"Voice tag");
    EXPECT_EQ(upper.text(), u"VOICE TAG");

    // EM_SETSEL with -1 as start keeps the caret and drops the selection; an end past the text is its end.
    EditModel edit;
    edit.SetText(u"abc");
    edit.SetSelection(1, 99);
    EXPECT_EQ(edit.SelectionStart(), 1);
    EXPECT_EQ(edit.SelectionEnd(), 3);
    edit.SetSelection(-1, 0);
    EXPECT_FALSE(edit.HasSelection());
    EXPECT_EQ(edit.caret(), 3);
}

TEST(EditModel, TapsLandOnTheNearestBoundaryAndTheViewFollowsTheCaret) {
    const std::vector<int> ends = {6, 12, 20, 26};  // four characters
    struct Tap {
        int x, position;
    };
    const Tap taps[] = {{-5, 0}, {2, 0}, {3, 1}, {8, 1}, {9, 2}, {16, 3}, {22, 3}, {23, 4}, {100, 4}};
    for (const auto& t : taps)
        EXPECT_EQ(EditModel::PositionAt(ends, t.x), t.position) << t.x;
    EXPECT_EQ(EditModel::PositionAt({}, 10), 0);

    struct Scroll {
        int offset, caret_x, width, text_width, expected;
    };
    const Scroll scrolls[] = {
        {0, 50, 90, 300, 0},                           // in view
        {0, 90, 90, 300, 30},                          // past the right edge: a third of the width more
        {0, 300, 90, 300, 211},                        // at the end: no further than the text needs
        {150, 100, 90, 300, 70},                       // left of the view: back by a third
        {150, 10, 90, 300, 0},   {40, 20, 90, 60, 0},  // text narrower than the view never scrolls
    };
    for (const auto& s : scrolls) {
        EXPECT_EQ(EditModel::ScrollToShow(s.offset, s.caret_x, s.width, s.text_width), s.expected)
            << s.offset << " " << s.caret_x;
    }
}

}  // namespace
