/*
 * Runs LayoutText over a table of texts, DT_ flags and widths, and compares the lines it returns
 * with the expected ones. A fixed width per character stands in for a font, so each expected break
 * can be worked out by counting. One parameterised test checks the text, width and underline of
 * each line, and the table at the end feeds it.
 */
#include "platform/gdi/text_layout.h"

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/gdi/gdi.h"

namespace vsd::gdi {
namespace {

// Every character is 10 pixels wide.
int Measure(std::u16string_view text) {
    return static_cast<int>(text.size()) * 10;
}

// One row of the table. The width is in pixels, so 70 holds seven characters.
struct LayoutCase {
    const char* name;
    std::u16string text;
    UINT format;
    int width;
    std::vector<std::u16string> lines;
    std::vector<int> underlines;  // per line; empty: none anywhere
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, Lines) {
    const LayoutCase& c = GetParam();
    const std::vector<LaidLine> lines = LayoutText(c.text, c.format, c.width, Measure);
    // Stops the test on a different number of lines, because the loop below indexes the expected
    // lines by the same i.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(ToUtf8(lines[i].text), ToUtf8(c.lines[i])) << c.name << " line " << i;
        EXPECT_EQ(lines[i].width, Measure(lines[i].text)) << c.name << " line " << i;
        // An empty list of underlines stands for -1 on each line, which spares most rows from
        // spelling it out.
        EXPECT_EQ(lines[i].underline, c.underlines.empty() ? -1 : c.underlines[i]) << c.name << " line " << i;
    }
}

// For "word break at spaces", "one two" measures exactly 70 and fits, while adding " three" would
// make 130. For "expanded tabs", the tab after one character becomes 7 spaces, up to column 8.
INSTANTIATE_TEST_SUITE_P(
    DrawText, LayoutTest,
    ::testing::Values(
        LayoutCase{"one line fits", u"Hello", DT_SINGLELINE, 100, {u"Hello"}, {}},
        LayoutCase{"line ends split", u"a\nb\r\nc\rd", 0, 100, {u"a", u"b", u"c", u"d"}, {}},
        LayoutCase{"single line keeps one line", u"a\nb", DT_SINGLELINE, 100, {u"ab"}, {}},
        LayoutCase{"without word break long lines stay", u"one two three", 0, 50, {u"one two three"}, {}},
        LayoutCase{"word break at spaces", u"one two three", DT_WORDBREAK, 70, {u"one two", u"three"}, {}},
        LayoutCase{"break drops the spaces", u"one    two", DT_WORDBREAK, 50, {u"one", u"two"}, {}},
        LayoutCase{
            "too long a word is cut", u"abcdefgh ij", DT_WORDBREAK, 30, {u"abc", u"def", u"gh", u"ij"}, {}},
        LayoutCase{"exact fit", u"abc def", DT_WORDBREAK, 70, {u"abc def"}, {}},
        LayoutCase{"narrower than a character", u"ab", DT_WORDBREAK, 5, {u"a", u"b"}, {}},
        LayoutCase{"empty text is one empty line", u"", DT_WORDBREAK, 50, {u""}, {}},
        LayoutCase{"paragraphs wrap apart", u"aa bb\ncc", DT_WORDBREAK, 30, {u"aa", u"bb", u"cc"}, {}},
        LayoutCase{"end ellipsis", u"Christopher", DT_SINGLELINE | DT_END_ELLIPSIS, 60, {u"Chr..."}, {}},
        LayoutCase{"ellipsis not needed", u"Chris", DT_SINGLELINE | DT_END_ELLIPSIS, 60, {u"Chris"}, {}},
        LayoutCase{
            "ellipsis wider than the box", u"Chris", DT_SINGLELINE | DT_END_ELLIPSIS, 20, {u"..."}, {}},
        LayoutCase{"prefix underlines", u"&Save", DT_SINGLELINE, 100, {u"Save"}, {0}},
        LayoutCase{"double ampersand", u"A&&B", DT_SINGLELINE, 100, {u"A&B"}, {-1}},
        LayoutCase{"no prefix keeps ampersands", u"A&B", DT_SINGLELINE | DT_NOPREFIX, 100, {u"A&B"}, {}},
        LayoutCase{"prefix on a wrapped line", u"ab &cd", DT_WORDBREAK, 20, {u"ab", u"cd"}, {-1, 0}},
        LayoutCase{"expanded tabs", u"a\tb", DT_SINGLELINE | DT_EXPANDTABS, 200, {u"a       b"}, {}}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in test names, so "exact fit" becomes
        // "exact_fit". Names have to stay distinct after this replacement.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

}  // namespace
}  // namespace vsd::gdi
