// The rows of the tag list pages as they are painted, at 96 and 192 dpi, for a portrait (240) and a landscape
// (320 pixels at 96 dpi) list: the voice tag page's two-line rows with the row picture, the SIM page's rows
// in both display modes with the tag mark, the programs page's rows; selected, focused and plain.
#include "settings/tag_rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/owner_draw.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/tests/scene.h"
#include "platform/resources/resources.h"
#include "platform/testing/reference_picture.h"
#include "settings/settings_rules.h"
#include "settings/tag_list_rules.h"

namespace vsd::settings {
namespace {

struct Screen {
    int dpi;
    int width;  // of the list, at 96 dpi
    const char* name;
};

class TagRowsTest : public ::testing::TestWithParam<Screen> {
  protected:
    void SetUp() override {
        gdi::SetDisplay({240 * GetParam().dpi / 96, 320 * GetParam().dpi / 96, GetParam().dpi});
        RefreshScreenDpi();
    }
    void TearDown() override {
        gdi::SetDisplay({});
        RefreshScreenDpi();
    }
    static HICON Icon(int id, int size) {
        // The pictures of the suite, as the programs load them (here: the test's own copy of the icons).
        return static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    }
    // One row of `height` (96 dpi) at `y` in the scene, in the state given.
    static DRAWITEMSTRUCT Row(HDC dc, int y, int width, int height, UINT state) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_LISTVIEW;
        item.hDC = dc;
        item.itemState = state;
        item.rcItem = {0, y, ScaleX(width), y + ScaleY(height)};
        return item;
    }
};

TEST_P(TagRowsTest, RowsOfTheThreePages) {
    const Screen screen = GetParam();
    const int width = screen.width - 16;
    gdi::testing::Scene scene(ScaleX(width), ScaleY(3 * 32 + 2 * 33 + 2 * 16 + 2 * 18 + 8),
                              GetSysColor(COLOR_WINDOW));
    HICON picture = Icon(146, ScaleX(32));
    HICON mark = Icon(111, ScaleX(16));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(mark, nullptr);
    // The list's font: the system font of the screen (Tahoma 8 points, 11 pixels at 96 dpi).
    LOGFONTW list_font{};
    list_font.lfHeight = -ScaleY(11);
    std::char_traits<WCHAR>::copy(list_font.lfFaceName, u"Tahoma", 7);
    const HFONT font = CreateFontIndirectW(&list_font);
    const HGDIOBJ old_font = SelectObject(scene.dc(), font);
    BoldFont bold(font);
    int y = 0;
    const auto next = [&](int height) {
        const int at = y;
        y += ScaleY(height);
        return at;
    };
    PaintVoiceTagRow(Row(scene.dc(), next(32), width, 32, ODS_SELECTED), picture, bold.get(), u"Anna Berg",
                     u"Mobile +49 170 555 0101");
    PaintVoiceTagRow(Row(scene.dc(), next(32), width, 32, 0), picture, bold.get(), u"Anna Berg",
                     u"Work 030 555 0102");
    PaintVoiceTagRow(Row(scene.dc(), next(32), width, 32, 0), picture, bold.get(),
                     u"A name far too long for one row of the list", u"SIM 0171 555 0103");
    PaintSimRow(Row(scene.dc(), next(33), width, 33, 0), 2, mark, bold.get(), u"Mailbox", u"+49 171 3300",
                true);
    PaintSimRow(Row(scene.dc(), next(33), width, 33, ODS_SELECTED), 2, mark, bold.get(), u"Taxi",
                u"0800 11 22", false);
    PaintSimRow(Row(scene.dc(), next(16), width, 16, 0), 1, mark, bold.get(), u"Mailbox", u"+49 171 3300",
                true);
    PaintSimRow(Row(scene.dc(), next(16), width, 16, ODS_SELECTED), 1, mark, bold.get(), u"Taxi",
                u"0800 11 22", false);
    PaintProgramRow(Row(scene.dc(), next(18), width, 18, 0), mark, u"Calendar", true);
    PaintProgramRow(Row(scene.dc(), next(18), width, 18, ODS_SELECTED), mark, u"Pictures & Videos", false);
    SelectObject(scene.dc(), old_font);
    DeleteObject(font);
    DestroyIcon(picture);
    DestroyIcon(mark);
    testing::ExpectMatchesReference("settings/tests/reference", std::string("tag_rows_") + screen.name,
                                    scene.Picture());
}

// The label over an empty list is one line high: what it says (nothing there yet, or the list not ready) fits
// on one line in every language, on the tag list pages and the contacts page, on the narrowest page too.
TEST_P(TagRowsTest, LabelTextsFitOneLine) {
    const Screen screen = GetParam();
    const int page_width = ScaleX(screen.width), page_height = ScaleY(240);
    const Place labels[] = {LayOutTagListPage(page_width, page_height, screen.dpi).no_item,
                            LayOutContactsPage(page_width, page_height, screen.dpi).no_item};
    LOGFONTW system_font{};
    system_font.lfHeight = -ScaleY(11);
    std::char_traits<WCHAR>::copy(system_font.lfFaceName, u"Tahoma", 7);
    const HFONT font = CreateFontIndirectW(&system_font);
    gdi::testing::Scene scene(page_width, page_height, GetSysColor(COLOR_WINDOW));
    const HGDIOBJ old_font = SelectObject(scene.dc(), font);
    std::ifstream texts(std::string(VSD_SOURCE_DIR) + "/engine/resources/Halvo_COM.ini.txt");
    int checked = 0;
    for (std::string line; std::getline(texts, line);) {
        if (!line.starts_with("NoItem=") && !line.starts_with("NotReady="))
            continue;
        const WString text = FromUtf8(line.substr(line.find('=') + 1));
        for (const Place& label : labels) {
            RECT rect{0, 0, label.width, 0};
            DrawTextW(scene.dc(), text.c_str(), -1, &rect, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
            EXPECT_LE(rect.bottom, label.height) << line << ": more than one line " << label.width << " wide";
        }
        ++checked;
    }
    EXPECT_GE(checked, 6) << "two texts in each of the three languages";
    SelectObject(scene.dc(), old_font);
    DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Screens, TagRowsTest,
                         ::testing::Values(Screen{96, 240, "96_portrait"}, Screen{96, 320, "96_landscape"},
                                           Screen{192, 240, "192_portrait"},
                                           Screen{192, 320, "192_landscape"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which buttons each page offers, by rows, selection, tag and state.
TEST(TagListRules, Buttons) {
    struct Case {
        TagListKind kind;
        int rows;
        bool selected, tagged;
        OperationState state;
        TagListButtons expected;
    };
    using S = OperationState;
    const Case cases[] = {
        {TagListKind::kVoiceTags, 3, true, true, S::kIdle, {true, true, true, true, true, false, true}},
        {TagListKind::kVoiceTags,
         0,
         false,
         false,
         S::kIdle,
         {false, false, false, false, true, false, false}},
        {TagListKind::kVoiceTags, 3, true, true, S::kRecording, {}},
        {TagListKind::kSim, 2, true, false, S::kIdle, {false, false, true, false, false, true, true}},
        {TagListKind::kSim, 2, true, true, S::kIdle, {true, true, true, false, false, true, true}},
        {TagListKind::kSim, 2, true, true, S::kPlaying, {}},
        {TagListKind::kPrograms, 4, false, false, S::kIdle, {}},
        {TagListKind::kPrograms, 4, true, true, S::kIdle, {true, true, true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        const TagListButtons b = TagListButtonStates(c.kind, c.rows, c.selected, c.tagged, c.state);
        const TagListButtons& e = c.expected;
        EXPECT_EQ((std::array{b.play, b.remove, b.record, b.exp, b.imp, b.raw, b.list}),
                  (std::array{e.play, e.remove, e.record, e.exp, e.imp, e.raw, e.list}))
            << static_cast<int>(c.kind) << " rows " << c.rows << " state " << static_cast<int>(c.state);
    }
}

// Contacts by name (equal names by type), then SIM entries, then programs.
TEST(TagListRules, VoiceTagRowOrder) {
    std::vector<VoiceTagRow> rows = {{1, 0, u"Calendar"}, {2, 11, u"Mailbox"}, {3, 3, u"Anna"},
                                     {4, 2, u"Anna"},     {5, 1, u"Ben"},      {6, 11, u"Alarm"},
                                     {7, 0, u"Alarm"}};
    SortVoiceTagRows(rows, [](const WString& a, const WString& b) { return a.compare(b); });
    std::vector<std::uint32_t> ids;
    for (const VoiceTagRow& r : rows)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{4, 3, 5, 6, 2, 7, 1}));
}

// The panel and the buttons only when the page has room; sizes scaled with the screen.
TEST(TagListRules, Layout) {
    const TagListLayout portrait = LayOutTagListPage(240, 240, 96);
    EXPECT_TRUE(portrait.buttons);
    EXPECT_EQ(portrait.list.height, 200);
    EXPECT_EQ(portrait.right.x, 197);
    EXPECT_EQ(portrait.stop.x, 102);
    const TagListLayout sharp = LayOutTagListPage(480, 480, 192);
    EXPECT_EQ(sharp.list.height, 400);
    EXPECT_EQ(sharp.record.width, 70);
    const TagListLayout flat = LayOutTagListPage(320, 60, 96);
    EXPECT_FALSE(flat.buttons);
    EXPECT_FALSE(flat.record.shown);
    EXPECT_EQ(flat.list.height, 47);
    EXPECT_EQ(SimRowHeight(1), 16);
    EXPECT_EQ(SimRowHeight(2), 33);
}

}  // namespace
}  // namespace vsd::settings
