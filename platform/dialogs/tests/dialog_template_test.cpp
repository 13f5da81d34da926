// Dialog templates in both forms: what a resource compiler writes is read back field by field, every cut of a
// valid template is refused, and dialog units follow the font.
#include <gtest/gtest.h>

#include "platform/dialogs/dialog_template.h"
#include "platform/testing/resource_bytes.h"
#include "platform/window/window.h"

namespace {

using vsd::WString;
using vsd::dialogs::DialogUnits;
using vsd::dialogs::ParseDialogTemplate;
using vsd::dialogs::TemplateError;
using vsd::testing::ResourceBytes;

// Exercises ParseDialogTemplate and DialogUnits with byte buffers and numbers built in memory, so
// no window is needed. ClassicTemplate and ExtendedTemplate each write one valid template; their
// tests compare the parsed fields with the values written there, and the truncation test cuts the
// same bytes at each shorter length. A change to a builder therefore needs the matching
// expectations changed too.
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0xD44D;

// The number dialog's shape: a popup in "System" 10 with a static (atom), a list view (class name), an
// icon static with an ordinal title and a button with creation data.
std::vector<std::uint8_t> ClassicTemplate() {
    ResourceBytes b;
    // The count of 4 must match the items written below.
    b.Dword(WS_POPUP | WS_VISIBLE | vsd::dialogs::DS_SETFONT).Dword(0).Word(4);
    b.Word(0).Word(0).Word(135).Word(154);
    b.Word(0).Word(0).Text(u"Voice Tag");  // no menu, the default class
    // These two fields belong here only because DS_SETFONT is in the style; without the bit, a
    // reader would take them for the start of the first item.
    b.Word(10).Text(u"System");
    // Each item must start on a 4-byte boundary, and the strings before it can end elsewhere.
    b.Align().Dword(kStaticStyle).Dword(0).Word(4).Word(27).Word(127).Word(9).Word(1000);
    b.Ordinal(vsd::dialogs::kStaticAtom).Text(u"Name").Word(0);
    b.Align().Dword(kListStyle).Dword(0x200).Word(4).Word(40).Word(127).Word(80).Word(1001);
    b.Text(u"SysListView32").Text(u"").Word(0);
    b.Align().Dword(kStaticStyle | 0x3).Dword(0).Word(4).Word(130).Word(10).Word(10).Word(0xFFFF);
    b.Ordinal(vsd::dialogs::kStaticAtom).Ordinal(111).Word(0);
    b.Align().Dword(WS_CHILD | WS_VISIBLE | 0xB).Dword(0).Word(4).Word(140).Word(35).Word(12).Word(1003);
    // The count before creation data covers only the bytes after it: 3 stands for 7, 8 and 9.
    b.Ordinal(vsd::dialogs::kButtonAtom).Text(u"Record").Word(3).Byte(7).Byte(8).Byte(9);
    return b.bytes();
}

// Differs from the classic form in order and width: the words 1 and 0xFFFF mark it, help ids are
// added, the extended style precedes the style, and item ids take 32 bits instead of 16.
std::vector<std::uint8_t> ExtendedTemplate() {
    ResourceBytes b;
    b.Word(1).Word(0xFFFF).Dword(77).Dword(0x10).Dword(WS_CHILD | vsd::dialogs::DS_SHELLFONT).Word(2);
    b.Word(0).Word(0).Word(134).Word(126);
    b.Ordinal(103).Text(u"PageClass").Text(u"Settings");
    // Beyond size and face, this form carries weight, italic and character set. DS_SHELLFONT
    // contains the DS_SETFONT bit, which makes the font fields present.
    b.Word(9).Word(700).Byte(1).Byte(0).Text(u"Tahoma");
    b.Align().Dword(5).Dword(0).Dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x9);
    b.Word(8).Word(10).Word(118).Word(12).Dword(1023);
    b.Ordinal(vsd::dialogs::kButtonAtom).Text(u"Enable Voice Speed Dial").Word(0);
    b.Align().Dword(6).Dword(0).Dword(WS_CHILD | WS_VISIBLE | 0x9);
    // 0x12345 does not fit in 16 bits; a reader that took only a WORD would give 0x2345.
    b.Word(8).Word(26).Word(118).Word(12).Dword(0x12345);
    b.Ordinal(vsd::dialogs::kButtonAtom).Text(u"Disable Voice Speed Dial").Word(0);
    return b.bytes();
}

TEST(DialogTemplate, ClassicFormGivesTheDialogAndEveryItem) {
    const auto parsed = ParseDialogTemplate(ClassicTemplate());
    ASSERT_TRUE(parsed.dialog) << TemplateErrorName(parsed.error);
    const auto& d = *parsed.dialog;
    EXPECT_FALSE(d.extended);
    EXPECT_EQ(d.style, WS_POPUP | WS_VISIBLE | vsd::dialogs::DS_SETFONT);
    EXPECT_EQ(d.cx, 135);
    EXPECT_EQ(d.cy, 154);
    EXPECT_TRUE(d.menu.empty());
    EXPECT_TRUE(d.window_class.empty());
    EXPECT_EQ(d.title, u"Voice Tag");
    EXPECT_EQ(d.point_size, 10);
    EXPECT_EQ(d.face, u"System");
    ASSERT_EQ(d.items.size(), 4u);

    // A class or title is either an ordinal or a name, and the unused one stays 0 or empty, so
    // both are compared. y differs in each item, which exposes a read that slipped into a
    // neighbour.
    struct Expected {
        DWORD id;
        DWORD style;
        WORD class_atom;
        WString class_name;
        WString title;
        WORD title_ordinal;
        short y;
    };
    const Expected expected[] = {
        {1000, kStaticStyle, vsd::dialogs::kStaticAtom, u"", u"Name", 0, 27},
        {1001, kListStyle, 0, u"SysListView32", u"", 0, 40},
        {0xFFFF, kStaticStyle | 0x3, vsd::dialogs::kStaticAtom, u"", u"", 111, 130},
        {1003, WS_CHILD | WS_VISIBLE | 0xB, vsd::dialogs::kButtonAtom, u"", u"Record", 0, 140},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& item = d.items[i];
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.style, expected[i].style);
        EXPECT_EQ(item.window_class.ordinal, expected[i].class_atom);
        EXPECT_EQ(item.window_class.name, expected[i].class_name);
        EXPECT_EQ(item.title.name, expected[i].title);
        EXPECT_EQ(item.title.ordinal, expected[i].title_ordinal);
        EXPECT_EQ(item.y, expected[i].y);
    }
    EXPECT_EQ(d.items[1].ex_style, 0x200u);
    EXPECT_EQ(d.items[3].creation_data, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(vsd::dialogs::PredefinedClassName(d.items[3].window_class.ordinal), u"button");
}

TEST(DialogTemplate, ExtendedFormGivesFontWeightHelpIdsAndWideIds) {
    const auto parsed = ParseDialogTemplate(ExtendedTemplate());
    ASSERT_TRUE(parsed.dialog) << TemplateErrorName(parsed.error);
    const auto& d = *parsed.dialog;
    EXPECT_TRUE(d.extended);
    EXPECT_EQ(d.help_id, 77u);
    EXPECT_EQ(d.ex_style, 0x10u);
    EXPECT_EQ(d.menu.ordinal, 103);
    EXPECT_EQ(d.window_class.name, u"PageClass");
    EXPECT_EQ(d.title, u"Settings");
    EXPECT_EQ(d.point_size, 9);
    EXPECT_EQ(d.weight, 700);
    EXPECT_TRUE(d.italic);
    EXPECT_EQ(d.face, u"Tahoma");
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0].help_id, 5u);
    EXPECT_EQ(d.items[0].id, 1023u);
    EXPECT_EQ(d.items[0].title.name, u"Enable Voice Speed Dial");
    EXPECT_EQ(d.items[1].id, 0x12345u);
    EXPECT_EQ(d.items[1].y, 26);
}

TEST(DialogTemplate, EveryCutOfAValidTemplateIsRefused) {
    for (const auto& full : {ClassicTemplate(), ExtendedTemplate()}) {
        // The full length is left out because it parses. Both builders end in a field of the last
        // item, so even the final byte is needed.
        for (std::size_t size = 0; size < full.size(); ++size) {
            const std::vector<std::uint8_t> cut(full.begin(),
                                                full.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(ParseDialogTemplate(cut).dialog) << "cut at " << size << " of " << full.size();
        }
    }
}

TEST(DialogTemplate, DamagedHeadersAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        TemplateError error;
    };
    auto classic_with_count = [](WORD count) {
        ResourceBytes b;
        // A 24-byte header with an empty title and no items, whatever count it claims; without
        // DS_SETFONT no font fields are due.
        b.Dword(WS_POPUP).Dword(0).Word(count).Word(0).Word(0).Word(10).Word(10).Word(0).Word(0).Text(u"");
        return b.bytes();
    };
    ResourceBytes bad_version;
    // The data ends after the item count, so getting kBadVersion and not kTruncated requires the
    // version to be checked before the rest is read.
    bad_version.Word(2).Word(0xFFFF).Dword(0).Dword(0).Dword(0).Word(0);
    ResourceBytes unterminated;
    unterminated.Dword(WS_POPUP).Dword(0).Word(0).Word(0).Word(0).Word(10).Word(10).Word(0).Word(0);
    // Written as raw words because Text would add the terminating zero.
    unterminated.Word('T').Word('i');
    const Case cases[] = {
        {"empty", {}, TemplateError::kTruncated},
        {"extended version 2", bad_version.bytes(), TemplateError::kBadVersion},
        {"title without terminator", unterminated.bytes(), TemplateError::kUnterminatedText},
        {"65535 items in a few bytes", classic_with_count(0xFFFF), TemplateError::kTooManyItems},
        {"one item promised, none given", classic_with_count(1), TemplateError::kTooManyItems},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseDialogTemplate(c.bytes);
        EXPECT_FALSE(parsed.dialog) << c.name;
        EXPECT_EQ(parsed.error, c.error) << c.name << ": " << TemplateErrorName(parsed.error);
    }
    // The same header with a count of 0 is accepted, so the two kTooManyItems refusals come from
    // the count alone.
    EXPECT_TRUE(ParseDialogTemplate(classic_with_count(0)).dialog);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
    struct Case {
        int letters_width, height;
        int units_x, units_y;
        int pixels_x, pixels_y;
    };
    // 52 letters 312 px wide -> base 6 x 13 (a 10-point font at 96 dpi); doubled at 192 dpi.
    const Case cases[] = {
        {312, 13, 135, 154, 203, 250}, {312, 13, 4, 8, 6, 13},      {312, 13, 0, 0, 0, 0},
        {624, 26, 135, 154, 405, 501}, {624, 26, -4, -8, -12, -26}, {208, 8, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const auto units = DialogUnits::FromFont(c.letters_width, c.height);
        // Horizontal units are quarters of base_x and vertical ones eighths of base_y, rounded to
        // the nearest pixel: 135 * 6 / 4 = 202.5 gives 203, 154 * 13 / 8 = 250.25 gives 250.
        EXPECT_EQ(units.ToPixelsX(c.units_x), c.pixels_x) << c.letters_width << " " << c.units_x;
        EXPECT_EQ(units.ToPixelsY(c.units_y), c.pixels_y) << c.height << " " << c.units_y;
    }
    const auto units = DialogUnits::FromFont(312, 13);
    EXPECT_EQ(units.base_x, 6);
    EXPECT_EQ(units.base_y, 13);
    // Both values convert without a remainder (120 to 180, 96 to 156), so the way back is exact.
    EXPECT_EQ(units.FromPixelsX(units.ToPixelsX(120)), 120);
    EXPECT_EQ(units.FromPixelsY(units.ToPixelsY(96)), 96);
}

}  // namespace
