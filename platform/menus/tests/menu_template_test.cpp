// Menu resources in both forms: the tree of items with their ids, texts and flags, and damaged resources
// refused with their reason.
#include <gtest/gtest.h>

#include "platform/menus/menu_template.h"
#include "platform/testing/resource_bytes.h"

namespace {

using namespace vsd::menus;
using vsd::testing::ResourceBytes;

// Flag bits of the classic form, kept as raw numbers so that the bytes don't depend on the
// parser's own constants. kEnd marks the last item of a level, not the end of the resource.
constexpr WORD kPopup = 0x10, kEnd = 0x80, kGrayed = 0x01, kChecked = 0x08;

// The dialer's bar: "Cancel" and a popup "Menu" with "Settings" (grayed), a separator and "Help" (checked).
std::vector<std::uint8_t> Classic() {
    // The two zero words are the header: version 0 and no extra header bytes.
    ResourceBytes b;
    b.Word(0).Word(0);
    b.Word(0).Word(40001).Text(u"Cancel");
    // A popup stores no id, so the text follows its flags at once. kEnd makes "Menu" the last item
    // of the bar; the items after it are its children, up to the kEnd on "Help".
    b.Word(kPopup | kEnd).Text(u"Menu");
    b.Word(kGrayed).Word(40002).Text(u"Settings");
    // A separator has no bit of its own in this form: it is the item whose flags, id and text are
    // all empty.
    b.Word(0).Word(0).Text(u"");
    b.Word(kChecked | kEnd).Word(40003).Text(u"Help");
    return b.bytes();
}

std::vector<std::uint8_t> Extended() {
    ResourceBytes b;
    // Version 1, then the offset from here to the first item: 4 bytes, which the help id fills.
    b.Word(1).Word(4).Dword(0);
    b.Dword(0).Dword(0).Dword(70001).Word(0).Text(u"Play").Align();
    // In this form the popup bit is 0x01, and a help id follows the aligned text of a popup before
    // its first child.
    b.Dword(0).Dword(0).Dword(0).Word(0x01 | 0x80).Text(u"More").Align().Dword(0);
    b.Dword(0x800).Dword(0).Dword(0).Word(0).Text(u"").Align();
    // The id 0x10002 needs more than 16 bits, so a parser that keeps only a word of it would give
    // 2.
    b.Dword(0).Dword(0x3 | 0x8).Dword(0x10002).Word(0x80).Text(u"Delete").Align();
    return b.bytes();
}

// The flags are compared whole, so a stray bit such as the end mark left in them fails the item.
// The text in the message tells which item it was.
void ExpectItem(const MenuTemplateItem& item, UINT flags, UINT id, const vsd::WString& text,
                std::size_t children) {
    EXPECT_EQ(item.flags, flags) << vsd::ToUtf8(text);
    EXPECT_EQ(item.id, id) << vsd::ToUtf8(text);
    EXPECT_EQ(item.text, text);
    EXPECT_EQ(item.children.size(), children) << vsd::ToUtf8(text);
}

TEST(MenuTemplate, ClassicFormGivesTheTree) {
    const auto parsed = ParseMenuTemplate(Classic());
    // Stops the test here on failure, because the next line dereferences the items.
    ASSERT_TRUE(parsed.items) << MenuErrorName(parsed.error);
    const auto& top = *parsed.items;
    ASSERT_EQ(top.size(), 2u);
    ExpectItem(top[0], 0, 40001, u"Cancel", 0);
    ExpectItem(top[1], kFlagPopup, 0, u"Menu", 3);
    ExpectItem(top[1].children[0], kFlagGrayed, 40002, u"Settings", 0);
    ExpectItem(top[1].children[1], kFlagSeparator, 0, u"", 0);
    ExpectItem(top[1].children[2], kFlagChecked, 40003, u"Help", 0);
}

TEST(MenuTemplate, ExtendedFormGivesTypesStatesAndWideIds) {
    const auto parsed = ParseMenuTemplate(Extended());
    ASSERT_TRUE(parsed.items) << MenuErrorName(parsed.error);
    const auto& top = *parsed.items;
    ASSERT_EQ(top.size(), 2u);
    ExpectItem(top[0], 0, 70001, u"Play", 0);
    ExpectItem(top[1], kFlagPopup, 0, u"More", 2);
    ExpectItem(top[1].children[0], kFlagSeparator, 0, u"", 0);
    ExpectItem(top[1].children[1], kFlagGrayed | kFlagChecked, 0x10002, u"Delete", 0);
}

TEST(MenuTemplate, DamagedResourcesAreRefused) {
    for (const auto& full : {Classic(), Extended()}) {
        // Cuts at each length from 0 to one byte short of the whole, so no damaged prefix may pass
        // as a smaller menu.
        for (std::size_t size = 0; size < full.size(); ++size) {
            const std::vector<std::uint8_t> cut(full.begin(),
                                                full.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(ParseMenuTemplate(cut).items) << "cut at " << size << " of " << full.size();
        }
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        MenuError error;
    };
    ResourceBytes no_end;
    // The only item lacks kEnd, so the parser has to look for another one where the data stops.
    no_end.Word(0).Word(0).Word(0).Word(1).Text(u"A");
    ResourceBytes version;
    // The item itself is well formed; only the version, neither 0 nor 1, can cause the refusal.
    version.Word(7).Word(0).Word(kEnd).Word(1).Text(u"A");
    ResourceBytes unterminated;
    // Writes the letter as a plain word, so no zero word follows it before the data ends.
    unterminated.Word(0).Word(0).Word(kEnd).Word(1).Word('A');
    ResourceBytes deep;
    deep.Word(0).Word(0);
    // One popup more than the limit, each the last of its level, around a valid item: nothing but
    // the depth is wrong.
    for (int i = 0; i < kMaxMenuDepth + 1; ++i)
        deep.Word(kPopup | kEnd).Text(u"P");
    deep.Word(kEnd).Word(1).Text(u"A");
    // The last case has two bytes where the header takes four.
    const Case cases[] = {
        {"a level without its end", no_end.bytes(), MenuError::kMissingEnd},
        {"an unknown version", version.bytes(), MenuError::kBadHeader},
        {"a text without terminator", unterminated.bytes(), MenuError::kUnterminatedText},
        {"popups nested past the limit", deep.bytes(), MenuError::kTooDeep},
        {"only half a header", {0, 0}, MenuError::kTruncated},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseMenuTemplate(c.bytes);
        EXPECT_FALSE(parsed.items) << c.name;
        EXPECT_EQ(parsed.error, c.error) << c.name << ": " << MenuErrorName(parsed.error);
    }
}

}  // namespace
