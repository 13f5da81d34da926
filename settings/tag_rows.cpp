/*
 * Each painter draws one row per call, in a fixed order: ground first, then pictures, texts and
 * marks over it, and the focus last so that nothing covers it. The bold font is selected only
 * around a name, and the previous font is put back before the next text. Icons and fonts passed in
 * are only used, not freed here.
 */
#include "settings/tag_rows.h"

#include "common/owner_draw.h"
#include "controls/list_rows.h"

namespace vsd::settings {
namespace {

constexpr int kMarkColumn = 18;
constexpr COLORREF kRowLine = RGB(0xAC, 0xAC, 0xAC);

// The box is a copy because DrawTextW takes a writable rectangle. DT_VCENTER works only together
// with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in a name from turning into an underline.
void Text(HDC dc, const WString& text, RECT box, UINT format) {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              format | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void Icon(HDC dc, HICON icon, int x, int y, int size) {
    if (icon != nullptr)
        DrawIconEx(dc, x, y, icon, size, size, 0, nullptr, DI_NORMAL);
}

// The mark centred vertically in a column of `width` pixels ending at the row's right edge.
void Mark(const DRAWITEMSTRUCT& item, HICON mark, int width) {
    // Half of the spare width goes on each side: a 16-pixel icon in an 18-pixel column starts 1
    // pixel in.
    const int size = ScaleX(kIconSize);
    const RECT& r = item.rcItem;
    Icon(item.hDC, mark, r.right - width + (width - size) / 2, r.top + (r.bottom - r.top - size) / 2, size);
}

}  // namespace

BoldFont::BoldFont(HFONT base) {
    LOGFONTW font{};
    // Copies the description of the base font and changes only its weight, so the base stays the
    // caller's and need not outlive this object.
    GetObjectW(base != nullptr ? base : GetStockObject(SYSTEM_FONT), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    font_.Reset(CreateFontIndirectW(&font));
}

void PaintVoiceTagRow(const DRAWITEMSTRUCT& item, HICON picture, HFONT bold, const WString& name,
                      const WString& detail) {
    PaintRowGround(item);
    const RECT& r = item.rcItem;
    Icon(item.hDC, picture, r.left, r.top, ScaleX(32));
    const int middle = r.top + (r.bottom - r.top) / 2;
    const HGDIOBJ old = SelectObject(item.hDC, bold);
    Text(item.hDC, name, {r.left + ScaleX(35), r.top, r.right, middle}, DT_LEFT);
    SelectObject(item.hDC, old);
    Text(item.hDC, detail, {r.left + ScaleX(35), middle, r.right, r.bottom}, DT_LEFT);
    PaintRowFocus(item);
}

void PaintSimRow(const DRAWITEMSTRUCT& item, int display_mode, HICON mark, HFONT bold, const WString& name,
                 const WString& number, bool tagged) {
    PaintRowGround(item);
    const RECT& r = item.rcItem;
    if (display_mode == 2) {
        // An odd height leaves the extra pixel to the number: a 33-pixel row gives the name 16 and
        // the number 17.
        const int middle = r.top + (r.bottom - r.top) / 2;
        const HGDIOBJ old = SelectObject(item.hDC, bold);
        Text(item.hDC, name, {r.left + ScaleX(3), r.top, r.right - ScaleX(33), middle}, DT_LEFT);
        SelectObject(item.hDC, old);
        Text(item.hDC, number, {r.left + ScaleX(3), middle, r.right - ScaleX(33), r.bottom}, DT_LEFT);
        const UniqueGdiObject<HBRUSH> line(CreateSolidBrush(kRowLine));
        const RECT bottom{r.left, r.bottom - ScaleY(1), r.right, r.bottom};
        FillRect(item.hDC, &bottom, line.get());
        if (tagged)
            Mark(item, mark, ScaleX(33));
    } else {
        // Every mode but 2 comes here, matching SimRowHeight. At 96 dpi a row from 0 to 240 has
        // its text end at 222 and split at 111, so the name takes 3 to 111 and the number 114 to
        // 222.
        const int text_right = r.right - ScaleX(kMarkColumn);
        const int half = r.left + (text_right - r.left) / 2;
        Text(item.hDC, name, {r.left + ScaleX(3), r.top, half, r.bottom}, DT_LEFT);
        Text(item.hDC, number, {half + ScaleX(3), r.top, text_right, r.bottom}, DT_LEFT);
        if (tagged)
            Mark(item, mark, ScaleX(kMarkColumn));
    }
    PaintRowFocus(item);
}

void PaintProgramRow(const DRAWITEMSTRUCT& item, HICON mark, const WString& name, bool tagged) {
    PaintRowGround(item);
    const RECT& r = item.rcItem;
    // The mark column is kept free even without a tag, so names are cut at the same place in
    // tagged and untagged rows.
    Text(item.hDC, name, {r.left + ScaleX(3), r.top, r.right - ScaleX(kMarkColumn), r.bottom}, DT_LEFT);
    if (tagged)
        Mark(item, mark, ScaleX(kMarkColumn));
    PaintRowFocus(item);
}

}  // namespace vsd::settings
