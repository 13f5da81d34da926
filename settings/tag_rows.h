// The rows of the tag list pages as they are painted into a list's WM_DRAWITEM: the ground and text colours
// of the row's state, its texts and its marks. Sizes are pixels at 96 dpi, scaled to the screen.
#pragma once

#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "platform/gdi/gdi.h"

namespace vsd::settings {

// A bold copy of a font (the list's; the system font when null), for the names of two-line rows; freed with
// the object.
class BoldFont {
  public:
    explicit BoldFont(HFONT base = nullptr);
    HFONT get() const { return font_.get(); }

  private:
    UniqueGdiObject<HFONT> font_;
};

// Voice tag page (32 px rows): the 32-pixel picture at the top left, the name in bold in the upper half 35 px
// in, the number's label and number (`detail`) in the lower half.
void PaintVoiceTagRow(const DRAWITEMSTRUCT& item, HICON picture, HFONT bold, const WString& name,
                      const WString& detail);
// SIM page. Mode 2 (33 px): the name in bold above the number, both 3 px in and ending 33 px before the right
// edge, a grey line along the bottom, the tag mark near the right end. Mode 1 (16 px): name and number side
// by side, each half of the width left of an 18 px mark column.
void PaintSimRow(const DRAWITEMSTRUCT& item, int display_mode, HICON mark, HFONT bold, const WString& name,
                 const WString& number, bool tagged);
// Programs page: the name 3 px in, the tag mark centred in the 18 px column at the right.
void PaintProgramRow(const DRAWITEMSTRUCT& item, HICON mark, const WString& name, bool tagged);

}  // namespace vsd::settings
