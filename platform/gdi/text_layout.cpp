/*
 * Turns a string and DT_ flags into the lines to draw, each with its width and the index of its
 * underlined character. The text passes through fixed steps: prefix marks are removed, tabs
 * replaced, line ends split, long lines wrapped and ends shortened with dots. Widths come from the
 * caller's measuring function, so no font is needed here. The steps hand on a Piece, whose
 * underline index has to follow its character as the text changes.
 */
#include "platform/gdi/text_layout.h"

#include "platform/gdi/gdi.h"

namespace vsd::gdi {
namespace {

constexpr std::u16string_view kEllipsis = u"...";

// Text on its way through the steps. The underline is an index into this text, or -1 for none, so
// a step that cuts or splits the text has to adjust it.
struct Piece {
    std::u16string text;
    int underline = -1;
};

// Removes the prefix marks: "&x" underlines x, "&&" is one '&', a lone '&' at the end disappears.
Piece StripPrefixes(std::u16string_view text, bool keep) {
    Piece out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!keep && text[i] == u'&') {
            // Looking one character ahead tells the pair from a mark: "A&&B" gives "A&B" without
            // an underline.
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out.text += u'&';
                ++i;
            } else if (i + 1 < text.size()) {
                // The marked character comes next, so its index is the current length of the
                // output: 0 for "&Save". A later mark replaces an earlier one.
                out.underline = static_cast<int>(out.text.size());
            }
            continue;
        }
        out.text += text[i];
    }
    return out;
}

// An expanded tab fills up to the next multiple of 8: after one character it adds 7 spaces, and
// after eight it adds 8. Without expansion a tab becomes one space.
std::u16string ExpandTabs(std::u16string_view text, bool expand) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'\t')
            out += expand ? std::u16string(8 - out.size() % 8, u' ') : std::u16string(u" ");
        else
            out += c;
    }
    return out;
}

// Splits at line ends: "\r\n", "\n" and "\r" each end a line.
std::vector<Piece> SplitLines(const Piece& all, bool single) {
    // Starting with one line makes empty text yield one empty line. A line end at the close of the
    // text likewise leaves an empty line after it.
    std::vector<Piece> lines(1);
    int seen = 0;
    for (std::size_t i = 0; i < all.text.size(); ++i) {
        const char16_t c = all.text[i];
        const bool end = c == u'\n' || c == u'\r';
        // Done before the character is added, so the length of the current line is the character's
        // index within it.
        if (static_cast<int>(i) == all.underline)
            lines.back().underline = static_cast<int>(lines.back().text.size());
        if (end) {
            // In single-line mode the line end is dropped and nothing replaces it, so "a\nb"
            // becomes "ab".
            if (!single) {
                if (c == u'\r' && i + 1 < all.text.size() && all.text[i + 1] == u'\n')
                    ++i;
                lines.emplace_back();
            }
            continue;
        }
        lines.back().text += c;
        ++seen;
    }
    return lines;
}

// Greedy word wrap: a line takes words while they fit; a word wider than the line is cut between characters.
std::vector<Piece> Wrap(const Piece& line, int width, const MeasureText& measure) {
    std::vector<Piece> out;
    const std::u16string& t = line.text;
    const std::size_t n = t.size();
    // Measures the whole stretch, not a sum of word widths, because the width of a run need not
    // equal the sum of its parts.
    auto wide = [&](std::size_t from, std::size_t to) {
        return measure(std::u16string_view(t).substr(from, to - from)) > width;
    };
    std::size_t start = 0;
    while (true) {
        // Leading spaces on the first line are kept, as nothing has been broken yet.
        if (!out.empty())
            while (start < n && t[start] == u' ')
                ++start;  // the spaces where a line was broken are dropped
        // An empty line still yields one empty piece, so it keeps its place in the height. After a
        // break, spaces at the end produce no further line.
        if (start >= n) {
            if (out.empty())
                out.emplace_back();
            break;
        }
        // Everything up to fits is known to fit, and each round tries the spaces and the word
        // after it. With "one two three" at 10 pixels a character and a width of 70, it stops at
        // 7, after "one two".
        std::size_t fits = start;
        while (fits < n) {
            std::size_t next = fits;
            while (next < n && t[next] == u' ')
                ++next;
            while (next < n && t[next] != u' ')
                ++next;
            if (wide(start, next))
                break;
            fits = next;
        }
        if (fits == start) {
            // The first word alone is too wide: as many of its characters as fit, at least one.
            fits = start + 1;
            // Taking one character regardless moves the loop forward even when the width is less
            // than a character; otherwise it would not end.
            while (fits < n && t[fits] != u' ' && !wide(start, fits + 1))
                ++fits;
        }
        std::size_t stop = fits;
        while (stop > start && t[stop - 1] == u' ')
            --stop;
        Piece piece{t.substr(start, stop - start), -1};
        // The mark goes to the piece that holds its character: in "ab &cd" it has index 3, and the
        // second piece starts at 3, so it becomes 0 there.
        if (line.underline >= static_cast<int>(start) && line.underline < static_cast<int>(stop))
            piece.underline = line.underline - static_cast<int>(start);
        out.push_back(piece);
        start = fits;
    }
    return out;
}

void Ellipsize(Piece& line, int width, const MeasureText& measure) {
    if (measure(line.text) <= width)
        return;
    std::size_t keep = line.text.size();
    // Drops characters from the end until the rest and the dots fit together: "Christopher" at 10
    // pixels each in 60 keeps 3 and becomes "Chr...". In a box narrower than the dots, the dots
    // alone remain.
    while (keep > 0 && measure(line.text.substr(0, keep) + std::u16string(kEllipsis)) > width)
        --keep;
    line.text = line.text.substr(0, keep) + std::u16string(kEllipsis);
    // The marked character was cut off, so its index would now point at a dot or past the end.
    if (line.underline >= static_cast<int>(keep))
        line.underline = -1;
}

}  // namespace

std::vector<LaidLine> LayoutText(std::u16string_view text, UINT format, int width,
                                 const MeasureText& measure) {
    const bool single = (format & DT_SINGLELINE) != 0;
    // Marks go first, so that they add nothing to the widths measured later.
    Piece all = StripPrefixes(text, (format & DT_NOPREFIX) != 0);
    const int underline = all.underline;
    all.text = ExpandTabs(all.text, (format & DT_EXPANDTABS) != 0);
    all.underline = underline;  // tabs before the mark shift it; rare enough to leave
    std::vector<LaidLine> out;
    for (Piece& line : SplitLines(all, single)) {
        std::vector<Piece> pieces;
        // DT_SINGLELINE wins over DT_WORDBREAK when both are set.
        if ((format & DT_WORDBREAK) && !single)
            pieces = Wrap(line, width, measure);
        else
            pieces.push_back(line);
        for (Piece& piece : pieces) {
            if (format & DT_END_ELLIPSIS)
                Ellipsize(piece, width, measure);
            // The width is measured after the shortening, so it belongs to the text that is
            // returned.
            out.push_back({piece.text, piece.underline, measure(piece.text)});
        }
    }
    return out;
}

}  // namespace vsd::gdi
