// How DrawTextW lays text out in a rectangle, apart from any font: prefixes, line breaks, word wrapping and
// end ellipses, given a function that measures a piece of text. Window-free, so it is tested with tables.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

namespace vsd::gdi {

struct LaidLine {
    std::u16string text;
    int underline = -1;  // index in text of the character the prefix marks, or -1
    int width = 0;
};

using MeasureText = std::function<int(std::u16string_view)>;

// The lines of `text` for a rectangle `width` pixels wide, under DT_ flags.
std::vector<LaidLine> LayoutText(std::u16string_view text, UINT format, int width,
                                 const MeasureText& measure);

}  // namespace vsd::gdi
