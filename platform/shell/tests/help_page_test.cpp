/*
 * Checks the help page parser, the choice of a section by its anchor and the splitting of the
 * viewer's command line. Shown turns parsed blocks into one string, so a case can state kinds,
 * order and text in a single literal. Most tests walk a table of inputs and expected results.
 */
#include "platform/shell/help_page.h"

#include <gtest/gtest.h>

#include <string>

namespace vsd::testing {
namespace {

// The blocks as one text: "# " before a heading, "* " before an item, one block per line.
std::string Shown(const HelpPage& page, std::size_t first = 0, std::size_t end = std::string::npos) {
    // A '|' closes each block, because '\n' can occur inside one as a <br>. No blocks therefore
    // give "", and an empty paragraph would give "|". The default `end` is cut down to the number
    // of blocks.
    std::string out;
    for (std::size_t i = first; i < std::min(end, page.blocks.size()); ++i) {
        const auto& block = page.blocks[i];
        out += block.kind == HelpBlock::kHeading ? "# " : block.kind == HelpBlock::kItem ? "* " : "";
        out += ToUtf8(block.text) + "|";
    }
    return out;
}

// Besides plain markup, the cases fix how odd input is read: cells of a table row join into one
// block with a blank between them, a '>' inside a quoted attribute does not end the tag, and a
// script that is not closed swallows the rest. `&#0;` becomes U+FFFD, the bytes EF BF BD, and
// `&nbsp;` is not collapsed into the blank before it.
TEST(HelpPage, TextWithoutMarkup) {
    const struct {
        const char* html;
        const char* shown;
    } cases[] = {
        {"<p>One   two\n three</p><p>Four</p>", "One two three|Four|"},
        {"<h3>Title</h3>text<br>next line", "# Title|text\nnext line|"},
        {"<ul><li>a<li>b</ul>after", "* a|* b|after|"},
        {"<p>x &amp; y &lt;z&gt; &#65;&#x42; &nbsp;&unknown; &#0;</p>",
         "x & y <z> AB  &unknown; \xEF\xBF\xBD|"},
        {"<script>alert('<p>no</p>')</script><style>p{}</style>yes<SCRIPT>x</SCRIPT >", "yes|"},
        {"<!-- <p>hidden</p> -->shown<!DOCTYPE html><?xml x?>", "shown|"},
        {"a < b and c<d", "a < b and c<d|"},  // a tag never closed is text
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2|3|"},
        {"<p>unclosed <b>bold", "unclosed bold|"},
        {"<script>never closed <p>text", ""},
        {"<a href=\"javascript:x()\" onclick='y'>link</a> text", "link text|"},
        {"<p attr=\"a > b\">quoted</p>", "quoted|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(ParseHelpPage(c.html)), c.shown) << c.html;
}

TEST(HelpPage, TitleAndEncodings) {
    EXPECT_EQ(ToUtf8(ParseHelpPage("<head><title> Voice\n Speed Dial </title></head><body>x</body>").title),
              "Voice Speed Dial");
    EXPECT_EQ(Shown(ParseHelpPage("\xEF\xBB\xBFK\xC3\xB6ln")), "K\xC3\xB6ln|");    // UTF-8 with its mark
    // F6 followed by a plain letter is not valid UTF-8, which forces the fallback. Byte 80 tells
    // Windows-1252, where it is the euro sign, from Latin-1, where it is a control character.
    EXPECT_EQ(Shown(ParseHelpPage("K\xF6ln \x80")), "K\xC3\xB6ln \xE2\x82\xAC|");  // Windows-1252
    // The length is given because the literal contains zero bytes: 2 for the mark and 2 for each
    // of the 5 characters make 12.
    const std::string utf16("\xFF\xFE<\0p\0>\0\x16\x04\x34\x04", 12);              // "<p>Жд", little-endian
    EXPECT_EQ(Shown(ParseHelpPage(utf16)), "\xD0\x96\xD0\xB4|");
}

TEST(HelpPage, AnchorsSelectTheirSection) {
    // This gives blocks 0 to 6, with "using" at 1, "Voice Tag" at 3, and both "empty" and
    // "program" at 6. The section of "using" is thus blocks 1 and 2. "program" does not end the
    // section of "empty", since it starts no later block.
    const HelpPage page = ParseHelpPage(
        "<p>Intro</p><a name=\"using\"></a><h4>Using</h4><p>Press the key.</p>"
        "<h4 id=\"Voice Tag\">Voice tags</h4><p>Say it twice.</p><p>Again.</p>"
        "<a name=\"empty\"></a><a name=\"program\"></a><h4>Programs</h4>");
    const struct {
        const char16_t* anchor;
        const char* shown;
        bool found;
    } cases[] = {
        {u"using", "# Using|Press the key.|", true},
        {u"Voice Tag", "# Voice tags|Say it twice.|Again.|", true},
        {u"voice tag", "# Voice tags|Say it twice.|Again.|", true},  // without regard to case
        {u"empty", "# Programs|", true},                             // empty: the next block's section
        {u"program", "# Programs|", true},
        {u"", "Intro|# Using|Press the key.|# Voice tags|Say it twice.|Again.|# Programs|", false},
        {u"nowhere", "Intro|# Using|Press the key.|# Voice tags|Say it twice.|Again.|# Programs|", false},
    };
    for (const auto& c : cases) {
        const HelpSection section = FindHelpSection(page, c.anchor);
        // An anchor that is not found still yields a range, the whole page, so only `found` tells
        // the two outcomes apart.
        EXPECT_EQ(Shown(page, section.first, section.end), c.shown) << ToUtf8(c.anchor);
        EXPECT_EQ(section.found, c.found) << ToUtf8(c.anchor);
    }
}

TEST(HelpPage, HostilePagesStayBounded) {
    std::string many;
    // 20000 tags of 8 bytes make 160,000 bytes without one closing tag; the first script swallows
    // everything, so no block is left.
    for (int i = 0; i < 20000; ++i)
        many += "<script>";
    EXPECT_TRUE(ParseHelpPage(many).blocks.empty());
    EXPECT_TRUE(ParseHelpPage(std::string(kMaxHelpPageBytes + 10, '<')).blocks.size() <= 1);
    std::string unclosed;
    // Each piece has 6 bytes, so the loop stops after 174,763 of them at 1,048,578 bytes, just
    // past the limit. Every quote opened here is closed by the next piece's, yet the page must
    // come out as one block of text.
    while (unclosed.size() < kMaxHelpPageBytes)
        unclosed += "<a x=\"";
    EXPECT_EQ(ParseHelpPage(unclosed).blocks.size(), 1u);  // read as text, in linear time
    // 9999999 lies above the last code point, 0x10FFFF, and D800 is a surrogate, so both become
    // U+FFFD. The much longer number is left as written.
    EXPECT_EQ(Shown(ParseHelpPage("&#9999999;&#xD800;&#99999999999999;")),
              "\xEF\xBF\xBD\xEF\xBF\xBD&#99999999999999;|");
}

// Blanks and quotes around the whole line are dropped, while a blank inside the anchor is kept. A
// line without '#' gives an empty anchor.
TEST(HelpCommandLine, PathAndAnchor) {
    const struct {
        const char16_t* line;
        const char16_t* path;
        const char16_t* anchor;
    } cases[] = {
        {u"\\Windows\\VSD.htm#using", u"\\Windows\\VSD.htm", u"using"},
        {u"\\Windows\\VSD.htm#Voice Tag", u"\\Windows\\VSD.htm", u"Voice Tag"},
        {u"  \"\\Windows\\VSD.htm#phone\" ", u"\\Windows\\VSD.htm", u"phone"},
        {u"\\Windows\\VSD.htm", u"\\Windows\\VSD.htm", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        const HelpRequest request = ParseHelpCommandLine(c.line);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.anchor, c.anchor);
    }
}

}  // namespace
}  // namespace vsd::testing
