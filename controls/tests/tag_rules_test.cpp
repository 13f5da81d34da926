// The tag screens' decisions, case by case.
#include "controls/tag_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/owner_draw.h"
#include "contracts/engine_interface.h"
#include "platform/core/text.h"

namespace {

using vsd::OperationState;

// Checks both key functions on the same result, because the advice is shown only below a message:
// a row with advice but no message would describe a text nobody sees.
TEST(TrainingMessageKey, EachResultShowsItsMessageAndAdvice) {
    struct Case {
        HRESULT result;
        const char* key;     // null: no message
        const char* advice;  // null: no advice
    };
    // VTE_E_BUSY, VTE_S_TRAIN_AGAIN, E_ACCESSDENIED and S_FALSE have no case of their own and pin
    // the default, Msg1 without advice. E_FAIL shares that message but has its own advice.
    const Case cases[] = {
        {S_OK, nullptr, nullptr},
        {E_ABORT, nullptr, nullptr},
        {VTE_S_TOO_SIMILAR, "Msg7", nullptr},
        {VTE_E_TOO_LONG, "Msg5", "RetryShorter"},
        {VTE_E_NO_SPEECH, "Msg4", "RetryLouder"},
        {VTE_E_INCONSISTENT, "Msg6", "RetrySameWay"},
        {E_OUTOFMEMORY, "Msg8", nullptr},
        {VTE_E_BUSY, "Msg1", nullptr},
        {VTE_S_TRAIN_AGAIN, "Msg1", nullptr},
        {E_FAIL, "Msg1", "RetryLonger"},
        {E_ACCESSDENIED, "Msg1", nullptr},
        {S_FALSE, "Msg1", nullptr},
    };
    // A null key becomes "-", since a std::string must not be built from a null pointer; the
    // expected side uses the same mark.
    const auto text = [](const WCHAR* key) { return key == nullptr ? std::string("-") : vsd::ToUtf8(key); };
    for (const Case& c : cases) {
        EXPECT_EQ(text(vsd::TrainingMessageKey(c.result)), c.key ? c.key : "-") << std::hex << c.result;
        EXPECT_EQ(text(vsd::TrainingAdviceKey(c.result)), c.advice ? c.advice : "-") << std::hex << c.result;
    }
}

TEST(OnCaptureTick, FiftyTicksStepTheBarAndTheFiftiethStops) {
    int ticks = 0;
    // Runs two ticks past the limit, to show that ticks 51 and 52 neither step the bar nor ask for
    // a second stop.
    for (int i = 1; i <= 52; ++i) {
        const vsd::CaptureTick tick = vsd::OnCaptureTick(ticks);
        EXPECT_EQ(tick.step, i <= 50) << i;
        EXPECT_EQ(tick.stop, i == 50) << i;
    }
}

TEST(OnPlayProgress, TheFirstMessageSetsTheRangeAndTheLastCompletes) {
    struct Step {
        WPARAM buffers;
        LPARAM played;
        bool set_range;
        int position;
        bool complete;
    };
    // The rows are one playback in order, not separate cases: the first stores the total of 8 that
    // caps the 12 in the third.
    const Step steps[] = {
        {8, 0, true, 0, false}, {8, 3, false, 3, false}, {8, 12, false, 8, true},  // cut to the total
    };
    // Declared outside the loop because the function keeps the total here between messages.
    int total = 0;
    for (const Step& s : steps) {
        const vsd::PlayProgress p = vsd::OnPlayProgress(total, s.buffers, s.played);
        EXPECT_EQ(p.set_range, s.set_range) << s.played;
        EXPECT_EQ(p.position, s.position) << s.played;
        EXPECT_EQ(p.complete, s.complete) << s.played;
    }
    // The later messages must leave the stored total alone.
    EXPECT_EQ(total, 8);
    int none = 0;
    EXPECT_TRUE(vsd::OnPlayProgress(none, 0, 0).complete);  // nothing to play
}

TEST(KeptSelection, TheMarkStaysWhereItStillExists) {
    struct Case {
        int mark, count, expected;
    };
    // A mark of -1 moves to row 0 when there are rows, a mark equal to the count moves to the last
    // row, and an empty list gives -1 whatever the mark was.
    const Case cases[] = {{-1, 3, 0}, {0, 3, 0}, {2, 3, 2}, {3, 3, 2}, {7, 1, 0}, {0, 0, -1}, {-1, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(vsd::KeptSelection(c.mark, c.count), c.expected) << c.mark << " of " << c.count;
}

TEST(NumberButtonStates, FollowTheRowAndTheState) {
    struct Case {
        bool valid, tagged;
        OperationState state;
        vsd::NumberButtons expected;  // play, stop, record, remove, list
    };
    // Recording and playing expect the same set, with stop alone enabled. The untagged idle row
    // can be recorded but not played or deleted, as there is no tag yet.
    const Case cases[] = {
        {false, false, OperationState::kIdle, {false, false, false, false, true}},
        {true, false, OperationState::kIdle, {false, false, true, false, true}},
        {true, true, OperationState::kIdle, {true, false, true, true, true}},
        {true, true, OperationState::kRecording, {false, true, false, false, false}},
        {true, true, OperationState::kPlaying, {false, true, false, false, false}},
        {true, true, OperationState::kDeleting, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const vsd::NumberButtons b = vsd::NumberButtonStates(c.valid, c.tagged, c.state);
        const vsd::NumberButtons& e = c.expected;
        // NumberButtons has no comparison operator, so the five flags are compared as vectors, in
        // the order of the struct's fields.
        EXPECT_EQ(std::vector<bool>({b.play, b.stop, b.record, b.remove, b.list}),
                  std::vector<bool>({e.play, e.stop, e.record, e.remove, e.list}))
            << c.valid << c.tagged << static_cast<int>(c.state);
    }
}

TEST(MarkTaggedRows, OnlyTheContactsTagsMarkTheFirstRowOfTheirType) {
    // Two rows share type 2, so the test can tell marking the first match from marking every
    // match.
    std::vector<vsd::NumberRow> rows = {
        {2, false, u"1"}, {3, false, u"2"}, {2, false, u"3"}, {1, false, u"4"}};
    const vsd::TagPair tags[] = {
        {2, 77},  // mobile of the contact: the first mobile row only
        {1, 78},  // home of another contact
        {9, 77},  // a type the contact has no number of
    };
    // Contact 77 owns the tags of types 2 and 9. Type 2 marks row 0 and not row 2, type 9 finds no
    // row, and the home row stays unmarked because its tag belongs to 78.
    vsd::MarkTaggedRows(rows, tags, 77);
    EXPECT_EQ(std::vector<bool>({rows[0].has_tag, rows[1].has_tag, rows[2].has_tag, rows[3].has_tag}),
              std::vector<bool>({true, false, false, false}));
}

TEST(NumberTypes, LabelsAndIcons) {
    struct Case {
        int type;
        const char* key;
        int icon;
    };
    // Types -1 and 12 lie just outside the tables. Type 0 has a label but no icon and type 10 an
    // icon but no label, so neither result can be derived from the other.
    const Case cases[] = {{0, "Application", 0}, {1, "Home", 115},    {2, "Mobile", 112},
                          {5, "Work2", 114},     {9, "Company", 120}, {10, nullptr, 111},
                          {11, "SIM", 121},      {12, nullptr, 0},    {-1, nullptr, 0}};
    for (const Case& c : cases) {
        const WCHAR* key = vsd::NumberTypeLabelKey(c.type);
        // A null key and a null expectation both turn into an empty string here, so they compare
        // equal.
        EXPECT_EQ(key == nullptr ? std::string() : vsd::ToUtf8(key), c.key ? c.key : "") << c.type;
        EXPECT_EQ(vsd::NumberTypeIcon(c.type), c.icon) << c.type;
    }
}

TEST(ContextMenuRow, ATapNeedsARowTheKeyboardUsesTheMark) {
    struct Case {
        int hit;
        bool keyboard;
        int mark, count, expected;
    };
    // The last case hits row 5 of 3 and must not open a menu, and an empty list gives none even
    // with mark 0. A tap beside the rows is refused although row 0 is marked.
    const Case cases[] = {{1, false, 0, 3, 1},   {-1, false, 0, 3, -1}, {-1, true, 2, 3, 2},
                          {-1, true, -1, 3, -1}, {-1, true, 0, 0, -1},  {5, false, 0, 3, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(vsd::ContextMenuRow(c.hit, c.keyboard, c.mark, c.count), c.expected)
            << c.hit << " " << c.keyboard << " " << c.mark;
    // The same keyboard point in its two widened forms: all bits set, and only the low 32 bits set
    // where LPARAM has 64.
    EXPECT_TRUE(vsd::IsKeyboardMenuPoint(static_cast<LPARAM>(-1)));
    EXPECT_TRUE(vsd::IsKeyboardMenuPoint(static_cast<LPARAM>(0xFFFFFFFF)));
    // Both halves are 0x00FF, an ordinary point at 255, 255, so repeated bytes alone do not count
    // as the keyboard.
    EXPECT_FALSE(vsd::IsKeyboardMenuPoint(static_cast<LPARAM>(0x00FF00FF)));
}

TEST(LayOutNumberDialog, ButtonsOnlyWhenTheyFit) {
    struct Case {
        int width, height, dpi;
        int list_height;
        bool buttons;
        int button_y;
    };
    // A height of 128 sits exactly on the limit, where the buttons no longer fit, so the list gets
    // 128 - 52 = 76 instead of 128 - 96 = 32. At 192 dpi each distance doubles: 536 - 192 = 344
    // for the list and 536 - 54 = 482 for the buttons.
    const Case cases[] = {
        {240, 268, 96, 172, true, 241},   // portrait
        {320, 188, 96, 92, true, 161},    // landscape
        {240, 128, 96, 76, false, 101},   // no room: the list takes it
        {480, 536, 192, 344, true, 482},  // portrait at 192 dpi
    };
    for (const Case& c : cases) {
        const vsd::NumberDialogLayout l = vsd::LayOutNumberDialog(c.width, c.height, c.dpi);
        EXPECT_EQ(l.list.height, c.list_height) << c.height;
        EXPECT_EQ(l.record.shown, c.buttons) << c.height;
        EXPECT_EQ(l.progress.shown, c.buttons) << c.height;
        // The button's place is computed even when it is hidden, so this holds for the case
        // without buttons too: 128 - 27 = 101.
        EXPECT_EQ(l.remove.y, c.button_y) << c.height;
        EXPECT_EQ(l.remove.x, vsd::ScaleToDpi(140, c.dpi));
    }
}

}  // namespace
