// A help page as the help viewer (\Windows\peghelp.exe) shows it: the text of an HTML file in blocks, and
// where its anchors are.
//
// Only text is taken from the page: tags give block breaks, headings, list items and anchors; scripts, styles
// and comments are dropped unread; nothing is fetched, run or followed. Character references (named ones of
// the common set, decimal and hexadecimal) are decoded; an unknown one stays as written. The file is read as
// UTF-16 when it starts with a byte-order mark, as UTF-8 when it is valid UTF-8, else as Windows-1252.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/core/text.h"

namespace vsd {

struct HelpBlock {
    enum Kind { kParagraph, kHeading, kItem };
    Kind kind = kParagraph;
    WString text;  // blanks collapsed; a line break (<br>) is '\n'
};

struct HelpAnchor {
    WString name;       // <a name="..."> or an id="..." of any element
    std::size_t block;  // the first block at or after it
};

struct HelpPage {
    WString title;
    std::vector<HelpBlock> blocks;
    std::vector<HelpAnchor> anchors;  // in page order
};

// Pages larger than this are not read (the viewer says so).
inline constexpr std::size_t kMaxHelpPageBytes = 1 << 20;

HelpPage ParseHelpPage(std::string_view bytes);

// The blocks of the section an anchor starts: from the anchor up to the next anchor that starts a later
// block. The anchor is matched exactly, else without regard to case; an empty or unknown anchor gives the
// whole page.
struct HelpSection {
    std::size_t first = 0;
    std::size_t end = 0;  // one past the last block
    bool found = false;   // the anchor was found
};
HelpSection FindHelpSection(const HelpPage& page, WStringView anchor);

// What the viewer's command line asks for: "\Windows\VSD.htm#Voice Tag" -> the path and the anchor (the line
// may be quoted as a whole).
struct HelpRequest {
    WString path;
    WString anchor;
};
HelpRequest ParseHelpCommandLine(WStringView command_line);

}  // namespace vsd
