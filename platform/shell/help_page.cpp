// Help pages: the text of an HTML file (platform/shell/help_page.h).
#include "platform/shell/help_page.h"

#include <array>

namespace vsd {
namespace {

// Windows-1252 in 0x80..0x9F; the rest of the byte range is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Tries the encodings from the most certain to the least: a UTF-16 byte order mark, then UTF-8,
// and Windows-1252 when the bytes do not decode as UTF-8.
WString DecodeBytes(std::string_view bytes) {
    // The cast matters where char is signed: 0xFF would otherwise compare as -1, and the table
    // index below would be negative. The view is captured by reference, so after the UTF-8 mark is
    // removed index 0 is the first byte of the text.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        WString text;
        // Starts after the mark and takes whole pairs, so an odd last byte is dropped. In
        // little-endian order 41 00 becomes 0x0041.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(
                static_cast<char16_t>(little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1)));
        return text;
    }
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    WString text = FromUtf8(bytes);
    // A replacement character in the result is the sign of malformed UTF-8, unless the page
    // contains that character itself (bytes EF BF BD); then the UTF-8 reading stands.
    if (text.find(u'\uFFFD') == WString::npos || bytes.find("\xEF\xBF\xBD") != std::string_view::npos)
        return text;
    text.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = byte(i);
        // Byte 0x93 takes entry 19, the left double quotation mark 0x201C; 0xE9 is its own code
        // point.
        text.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
    }
    return text;
}

// The no-break space is left out on purpose of collapsing: PageBuilder::Char keeps each one as a
// space of its own.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The colon keeps a prefixed name such as "o:p" in one piece, so it is not taken for a tag "o".
bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_' || c == u':';
}

// Names are compared with their case, since "auml" and "Auml" are different letters. A name that
// is not in the table stays in the text as written.
constexpr struct {
    std::u16string_view name;
    char16_t value;
} kEntities[] = {
    {u"amp", u'&'},         {u"lt", u'<'},          {u"gt", u'>'},          {u"quot", u'"'},
    {u"apos", u'\''},       {u"nbsp", u'\u00A0'},   {u"copy", u'\u00A9'},   {u"reg", u'\u00AE'},
    {u"trade", u'\u2122'},  {u"hellip", u'\u2026'}, {u"mdash", u'\u2014'},  {u"ndash", u'\u2013'},
    {u"lsquo", u'\u2018'},  {u"rsquo", u'\u2019'},  {u"ldquo", u'\u201C'},  {u"rdquo", u'\u201D'},
    {u"bull", u'\u2022'},   {u"middot", u'\u00B7'}, {u"deg", u'\u00B0'},    {u"euro", u'\u20AC'},
    {u"auml", u'\u00E4'},   {u"ouml", u'\u00F6'},   {u"uuml", u'\u00FC'},   {u"Auml", u'\u00C4'},
    {u"Ouml", u'\u00D6'},   {u"Uuml", u'\u00DC'},   {u"szlig", u'\u00DF'},  {u"eacute", u'\u00E9'},
    {u"egrave", u'\u00E8'}, {u"agrave", u'\u00E0'}, {u"ccedil", u'\u00E7'}, {u"ecirc", u'\u00EA'},
};

// Decodes the reference at text[at] == '&'; appends it and returns the characters used, or 0 when it is
// not one (the '&' then stands for itself).
std::size_t DecodeReference(WStringView text, std::size_t at, WString& out) {
    const std::size_t end = text.find(u';', at);
    // The semicolon must be at most 12 characters from the '&', and something must stand between
    // them. This keeps a plain "&" from pairing with a semicolon further on in the sentence.
    if (end == WStringView::npos || end - at > 12 || end == at + 1)
        return 0;
    const WStringView body = text.substr(at + 1, end - at - 1);
    // "&#8364;" and "&#x20AC;" both append 0x20AC; they return 7 and 8, the semicolon included.
    if (body[0] == u'#') {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const WStringView digits = body.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        char32_t value = 0;
        for (const char16_t c : digits) {
            int digit = -1;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            // One wrong digit rejects the whole reference, and nothing has been appended yet.
            if (digit < 0)
                return 0;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            // Holding the value just above the limit keeps a long number from wrapping round to a
            // valid code: even 0x110000 * 16 + 15 fits in 32 bits.
            if (value > 0x10FFFF)
                value = 0x110000;  // stays out of range
        }
        // Zero, surrogates and numbers beyond Unicode are still references, so they are used up
        // and show as the replacement character.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
        } else if (value >= 0x10000) {
            // Split into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give
            // 0xD83D and lower ten bits 0x200 give 0xDE00.
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(value));
        }
        return end - at + 1;
    }
    for (const auto& entity : kEntities) {
        if (entity.name == body) {
            out.push_back(entity.value);
            return end - at + 1;
        }
    }
    return 0;
}

// ReadTag sets fields but does not reset them, and may have set some before it finds that the text
// is no tag. Each call therefore needs a new Tag, used only when the returned index has moved.
struct Tag {
    WString name;  // lower case
    bool closing = false;
    WString anchor;  // its name= (of <a>) or id=
};

// Reads the tag at text[at] == '<'; the index after it, or `at` when it is not a tag. A tag is at most
// kMaxTagChars long, so that a page of unclosed tags is read in linear time.
constexpr std::size_t kMaxTagChars = 512;

std::size_t ReadTag(WStringView full_text, std::size_t at, Tag& tag) {
    // Cutting the view here puts the length limit into every bounds check below. It still begins
    // at 0, so indexes are valid for the full text too.
    const WStringView text = full_text.substr(0, std::min(full_text.size(), at + kMaxTagChars));
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t name_start = i;
    while (i < text.size() && IsNameChar(text[i]))
        ++i;
    // The name must begin with a letter, which leaves "a < b" and "<3" as text.
    if (i == name_start || !((text[name_start] >= u'a' && text[name_start] <= u'z') ||
                             (text[name_start] >= u'A' && text[name_start] <= u'Z')))
        return at;
    tag.name = ToLowerCase(text.substr(name_start, i - name_start));
    // Attributes: name, optionally = and a quoted or bare value.
    while (i < text.size() && text[i] != u'>') {
        // A slash separates like a blank, so "<br/>" has no attributes.
        if (IsBlank(text[i]) || text[i] == u'/') {
            ++i;
            continue;
        }
        // Each round moves on: a stray '=' gives an empty attribute name here and is then consumed
        // as the start of a value.
        const std::size_t attribute_start = i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != u'=' && text[i] != u'>')
            ++i;
        const WString attribute = ToLowerCase(text.substr(attribute_start, i - attribute_start));
        // Blanks around '=' are allowed. If no '=' follows, the attribute has no value and the
        // next word is read as another attribute.
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        WString value;
        if (i < text.size() && text[i] == u'=') {
            ++i;
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            // Inside quotes a '>' belongs to the value. An unclosed quote runs to the end of the
            // view, which makes the tag plain text.
            if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
                const char16_t quote = text[i++];
                const std::size_t close = text.find(quote, i);
                const std::size_t stop = close == WStringView::npos ? text.size() : close;
                value = WString(text.substr(i, stop - i));
                i = close == WStringView::npos ? text.size() : close + 1;
            } else {
                const std::size_t value_start = i;
                while (i < text.size() && !IsBlank(text[i]) && text[i] != u'>')
                    ++i;
                value = WString(text.substr(value_start, i - value_start));
            }
        }
        // "name" counts on <a> only, as other elements use it for other things. If a tag has both
        // attributes, the later one wins.
        if (attribute == u"id" || (attribute == u"name" && tag.name == u"a"))
            tag.anchor = value;
    }
    return i < text.size() ? i + 1 : at;  // a tag never closed (or too long) is text
}

// The index after the end tag `</name ...>` at or after `from`; the end of the text without one.
std::size_t SkipPastEndTag(WStringView text, std::size_t from, WStringView name) {
    // Only "</" is looked for, so a '<' in a script's comparison does not matter.
    for (std::size_t at = text.find(u"</", from); at != WStringView::npos; at = text.find(u"</", at + 2)) {
        const WStringView candidate = text.substr(at + 2, name.size());
        const std::size_t after = at + 2 + name.size();
        // The character after the name must not continue it: for "script", "</SCRIPT >" matches
        // and "</scripts>" does not.
        if (EqualsNoCase(candidate, name) && (after >= text.size() || !IsNameChar(text[after]))) {
            const std::size_t close = text.find(u'>', after);
            return close == WStringView::npos ? text.size() : close + 1;
        }
    }
    return text.size();
}

// An exact comparison is enough because ReadTag has put the tag's name in lower case.
bool IsOneOf(WStringView name, std::initializer_list<std::u16string_view> names) {
    for (const auto n : names) {
        if (n == name)
            return true;
    }
    return false;
}

// Collects the text into blocks.
class PageBuilder {
  public:
    // The page is held by reference and must outlive the builder. Text reaches it only at a Break,
    // so the last block needs a closing one.
    explicit PageBuilder(HelpPage& page) : page_(page) {}

    void Text(WStringView text) {
        for (const char16_t c : text)
            Char(c);
    }
    // A blank is only remembered, and written as one space when a visible character follows. Runs
    // collapse this way, and blanks at the start of a block or after a line break vanish.
    void Char(char16_t c) {
        if (IsBlank(c)) {
            blank_ = !current_.empty();
            return;
        }
        if (blank_ && !current_.empty() && current_.back() != u'\n')
            current_.push_back(u' ');
        blank_ = false;
        // A no-break space is written at once as a plain space, so several in a row all stay,
        // except at the end of a block, where Break trims them.
        current_.push_back(c == u'\u00A0' ? u' ' : c);
    }
    // Ignored at the start of a block; further breaks in a row are kept. Forgetting the pending
    // blank turns "a <br> b" into "a", a line break and "b".
    void LineBreak() {
        if (!current_.empty())
            current_.push_back(u'\n');
        blank_ = false;
    }
    // Ends the block being collected under the kind set by the previous Break, then starts one of
    // kind `next`. If only spaces and line breaks were collected no block is made, so "</p><p>"
    // leaves no empty one.
    void Break(HelpBlock::Kind next) {
        while (!current_.empty() && (current_.back() == u'\n' || current_.back() == u' '))
            current_.pop_back();
        if (!current_.empty())
            page_.blocks.push_back({kind_, std::move(current_)});
        // The string may have been moved from, which leaves its content unspecified.
        current_.clear();
        blank_ = false;
        kind_ = next;
    }
    void Anchor(WString name) {
        // The index is that of the block still being collected, since it will be appended at this
        // position.
        if (!name.empty())
            page_.anchors.push_back({std::move(name), page_.blocks.size()});
    }

  private:
    HelpPage& page_;
    WString current_;
    HelpBlock::Kind kind_ = HelpBlock::kParagraph;
    bool blank_ = false;
};

}  // namespace

// One pass over the text: markup steers the builder, and the remaining characters go to the title
// or the current block. Malformed markup never fails the parse; it is shown as text or skipped.
HelpPage ParseHelpPage(std::string_view bytes) {
    HelpPage page;
    const WString text = DecodeBytes(bytes.substr(0, kMaxHelpPageBytes));
    PageBuilder builder(page);
    bool in_title = false;
    // The loop has no step of its own; each branch must move `i` forward.
    for (std::size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        // Tested before other "<!" markup, because a comment may contain '>' and ends only at
        // "-->". An unclosed comment takes the rest of the page.
        if (c == u'<' && WStringView(text).substr(i, 4) == u"<!--") {
            const std::size_t end = text.find(u"-->", i + 4);
            i = end == WString::npos ? text.size() : end + 3;
            continue;
        }
        if (c == u'<' && i + 1 < text.size() && (text[i + 1] == u'!' || text[i + 1] == u'?')) {
            const std::size_t end = text.find(u'>', i);
            i = end == WString::npos ? text.size() : end + 1;
            continue;
        }
        if (c == u'<') {
            Tag tag;
            const std::size_t after = ReadTag(text, i, tag);
            // An unchanged index means that this '<' is no tag; it falls through and is added as a
            // character.
            if (after != i) {
                i = after;
                if (!tag.closing && IsOneOf(tag.name, {u"script", u"style", u"template", u"noscript"})) {
                    // Their content is not text: skip to the matching end tag.
                    i = SkipPastEndTag(text, i, tag.name);
                    continue;
                }
                // The title's text is kept out of the blocks.
                if (tag.name == u"title") {
                    in_title = !tag.closing;
                    continue;
                }
                const bool heading =
                    tag.name.size() == 2 && tag.name[0] == u'h' && tag.name[1] >= u'1' && tag.name[1] <= u'6';
                if (tag.name == u"br") {
                    builder.LineBreak();
                } else if (heading) {
                    // The end tag goes back to a paragraph, so text right after "</h1>" is not
                    // part of the heading.
                    builder.Break(tag.closing ? HelpBlock::kParagraph : HelpBlock::kHeading);
                } else if (tag.name == u"li" || tag.name == u"dt") {
                    builder.Break(tag.closing ? HelpBlock::kParagraph : HelpBlock::kItem);
                } else if (IsOneOf(tag.name, {u"p", u"div", u"ul", u"ol", u"dl", u"dd", u"tr", u"table",
                                              u"blockquote", u"pre", u"hr", u"section", u"article", u"header",
                                              u"footer", u"body", u"center"})) {
                    builder.Break(HelpBlock::kParagraph);
                } else if (tag.name == u"td" || tag.name == u"th") {
                    // Cells of a row share one block; the blank keeps their texts apart.
                    builder.Char(u' ');
                }
                // Must follow the Break above: for <h2 id="x"> the anchor then names the heading's
                // block and not the one before it.
                builder.Anchor(std::move(tag.anchor));
                continue;
            }
        }
        // Decoded characters go straight to the output, so "&lt;b&gt;" shows as "<b>" and is not
        // read as a tag.
        WString decoded;
        std::size_t used = 1;
        if (c == u'&') {
            used = DecodeReference(text, i, decoded);
            // Taking the '&' itself as one character also keeps the loop moving.
            if (used == 0) {
                decoded = u"&";
                used = 1;
            }
        } else {
            decoded.push_back(c);
        }
        i += used;
        if (in_title) {
            // Collapses blanks as the blocks do: none at the start and one between words. One may
            // remain at the end and is removed after the loop.
            for (const char16_t t : decoded)
                if (!IsBlank(t) || (!page.title.empty() && page.title.back() != u' '))
                    page.title.push_back(IsBlank(t) ? u' ' : t);
        } else {
            builder.Text(decoded);
        }
    }
    // Writes out the last block, which no tag may have ended.
    builder.Break(HelpBlock::kParagraph);
    while (!page.title.empty() && page.title.back() == u' ')
        page.title.pop_back();
    // An anchor after the last text may equal the number of blocks, so its section is empty;
    // readers must not index with it unchecked.
    for (auto& anchor : page.anchors)
        anchor.block = std::min(anchor.block, page.blocks.size());
    return page;
}

// The section is the half-open range from `first` to `end`. With an empty or unknown anchor it is
// the whole page and `found` stays false.
HelpSection FindHelpSection(const HelpPage& page, WStringView anchor) {
    HelpSection section{0, page.blocks.size(), false};
    if (anchor.empty())
        return section;
    std::size_t found = page.anchors.size();
    // The number of anchors stands for "not found yet". An exact match anywhere on the page comes
    // before one that differs in case, which is why there are two passes.
    for (std::size_t i = 0; i < page.anchors.size() && found == page.anchors.size(); ++i) {
        if (page.anchors[i].name == anchor)
            found = i;
    }
    for (std::size_t i = 0; i < page.anchors.size() && found == page.anchors.size(); ++i) {
        if (EqualsNoCase(page.anchors[i].name, anchor))
            found = i;
    }
    if (found == page.anchors.size())
        return section;
    section.found = true;
    section.first = page.anchors[found].block;
    for (std::size_t i = found + 1; i < page.anchors.size(); ++i) {
        // Anchors are stored in page order, so their blocks never go down. Those on the same block
        // are passed over, or the section would be empty: with blocks 2, 2 and 5, the first anchor
        // gives 2 to 5. After the last anchor the section runs to the end of the page.
        if (page.anchors[i].block > section.first) {
            section.end = page.anchors[i].block;
            break;
        }
    }
    return section;
}

// `"\Windows\a.htm#top"` gives the path `\Windows\a.htm` and the anchor `top`. Without a '#' the
// anchor stays empty.
HelpRequest ParseHelpCommandLine(WStringView command_line) {
    while (!command_line.empty() && command_line.front() == u' ')
        command_line.remove_prefix(1);
    while (!command_line.empty() && command_line.back() == u' ')
        command_line.remove_suffix(1);
    // The size test keeps a single quote from serving as both the opening and the closing one,
    // where size - 2 would wrap round.
    if (command_line.size() >= 2 && command_line.front() == u'"' && command_line.back() == u'"')
        command_line = command_line.substr(1, command_line.size() - 2);
    HelpRequest request;
    // The first '#' divides the two; later ones belong to the anchor.
    const auto hash = command_line.find(u'#');
    request.path = WString(command_line.substr(0, hash));
    if (hash != WStringView::npos)
        request.anchor = WString(command_line.substr(hash + 1));
    return request;
}

}  // namespace vsd
