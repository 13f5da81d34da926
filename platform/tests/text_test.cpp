/*
 * Pins down the conversions between UTF-8 and UTF-16 and the comparison that ignores case, with
 * malformed input and near-miss characters among the cases.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

namespace vsd {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
    const WString text = u"Ab\u00E9\u0416\u0E01\u4E2D\U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u"\u00E9"), "\xC3\xA9");
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(FromUtf8("a\xFF"
                       "b"),
              u"a\uFFFDb");
    // A three-byte sequence cut off after two bytes gives one replacement character per byte, not
    // one for the whole.
    EXPECT_EQ(FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
    // A lone high surrogate has no UTF-8 form, so it becomes U+FFFD, which is EF BF BD.
    EXPECT_EQ(ToUtf8(WString(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Text, CaseInsensitiveComparisonFoldsLatinGreekAndCyrillic) {
    struct Case {
        WStringView a, b;
        int expected;
    } cases[] = {
        {u"\\Windows\\Start Menu", u"\\windows\\start menu", 0},
        {u"\u00C9T\u00C9", u"\u00E9t\u00E9", 0},
        {u"\u0416\u0401", u"\u0436\u0451", 0},
        {u"\u03A3", u"\u03C3", 0},
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"b", u"A", 1},
        {u"\u00D7", u"\u00F7", -1},  // multiplication and division signs are not letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << ToUtf8(c.a) << " vs " << ToUtf8(c.b);
    }
}

}  // namespace
}  // namespace vsd
