// Reference pictures of drawing: each scene is drawn into a memory DC and compared exactly with its PNG in
// reference/ (tools/update-reference-pictures rewrites them on purpose).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/tests/scene.h"
#include "platform/testing/reference_picture.h"

namespace vsd::gdi {
namespace {

using testing::Scene;

// Reads the pixels back at the moment of the call, so it belongs after the last drawing call of a
// test.
void Expect(const Scene& scene, const std::string& name) {
    vsd::testing::ExpectMatchesReference("platform/gdi/tests/reference", name, scene.Picture());
}

// Selects a GDI object for the length of a scope and takes ownership of it. Pass a freshly created
// pen or brush, not a stock object or one that is still needed, since the destructor deletes it.
// Several in one scope unwind in reverse order, each putting back what it replaced.
class Selected {
  public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(SelectObject(dc, object)) {}
    ~Selected() {
        // The previous object returns first, as GDI refuses to delete a pen or brush that a DC
        // still uses.
        SelectObject(dc_, old_);
        DeleteObject(object_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

  private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_;
};

TEST(ReferencePictures, FillsAndLines) {
    Scene scene(160, 100);
    HDC dc = scene.dc();
    // The right and bottom edges of a RECT are exclusive, so this one covers 36 x 26 pixels.
    const RECT fill{4, 4, 40, 30};
    FillRect(dc, &fill, GetSysColorBrush(COLOR_HIGHLIGHT));
    const RECT frame{44, 4, 80, 30};
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    {
        // Pen and brush are both in place for the four shapes below: the pen draws the outline and
        // the brush fills the inside.
        Selected pen(dc, CreatePen(PS_SOLID, 2, RGB(200, 0, 0)));
        Selected brush(dc, CreateSolidBrush(RGB(255, 220, 0)));
        Rectangle(dc, 84, 4, 120, 30);
        Ellipse(dc, 124, 4, 156, 30);
        RoundRect(dc, 4, 34, 40, 60, 12, 12);
        // Polygon joins the last point to the first by itself, so three points make the whole
        // triangle.
        const POINT triangle[] = {{60, 34}, {80, 60}, {44, 60}};
        Polygon(dc, triangle, 3);
    }
    {
        Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(0, 128, 0)));
        // LineTo starts at the DC's current position and moves it, so each of the two crossing
        // diagonals needs its own MoveToEx.
        MoveToEx(dc, 84, 34, nullptr);
        LineTo(dc, 156, 60);
        MoveToEx(dc, 84, 60, nullptr);
        LineTo(dc, 156, 34);
        // Unlike Polygon, Polyline leaves the figure open: five points give four segments.
        const POINT zigzag[] = {{4, 70}, {20, 90}, {36, 70}, {52, 90}, {68, 70}};
        Polyline(dc, zigzag, 5);
    }
    {
        // GDI honours PS_DASH for pens one pixel wide; a thicker one would come out solid.
        Selected pen(dc, CreatePen(PS_DASH, 1, RGB(0, 0, 0)));
        MoveToEx(dc, 76, 80, nullptr);
        LineTo(dc, 156, 80);
    }
    // The focus rectangle is drawn by XOR over what is there, around the dashed line at y = 80.
    const RECT focus{76, 66, 156, 96};
    DrawFocusRect(dc, &focus);
    // Inverting works on the pixels already drawn, here the lower right corner inside the focus
    // rectangle, where white turns black.
    const RECT inverted{140, 84, 156, 96};
    InvertRect(dc, &inverted);
    Expect(scene, "fills_and_lines");
}

TEST(ReferencePictures, FramesAndEdges) {
    Scene scene(160, 90, GetSysColor(COLOR_BTNFACE));
    HDC dc = scene.dc();
    const UINT pushes[] = {DFCS_BUTTONPUSH, DFCS_BUTTONPUSH | DFCS_PUSHED, DFCS_BUTTONPUSH | DFCS_INACTIVE};
    // Three buttons 48 wide at steps of 52: x runs over 4..52, 56..104 and 108..156, which leaves
    // a margin of 4 in the 160 pixels.
    for (int i = 0; i < 3; ++i) {
        RECT r{4 + i * 52, 4, 52 + i * 52, 26};
        DrawFrameControl(dc, &r, DFC_BUTTON, pushes[i]);
    }
    const UINT marks[] = {DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED, DFCS_BUTTONRADIO,
                          DFCS_BUTTONRADIO | DFCS_CHECKED};
    // Four marks of 13 x 13 at steps of 24, the last one at x = 76..89.
    for (int i = 0; i < 4; ++i) {
        RECT r{4 + i * 24, 32, 17 + i * 24, 45};
        DrawFrameControl(dc, &r, DFC_BUTTON, marks[i]);
    }
    const UINT edges[] = {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP};
    for (int i = 0; i < 4; ++i) {
        RECT r{4 + i * 39, 52, 38 + i * 39, 86};
        // BF_ADJUST shrinks r to the inside of the edge just drawn, so the flat edge of the next
        // call lands within the first one and BF_MIDDLE fills what is left. Without it the second
        // call would paint over the first.
        DrawEdge(dc, &r, edges[i], BF_RECT | BF_ADJUST);
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT | BF_MIDDLE);
    }
    Expect(scene, "frames_and_edges");
}

// A picture with hard edges and a gradient, as a JPEG, decoded and drawn stretched both ways.
TEST(ReferencePictures, StretchedJpeg) {
    const int w = 40;
    const int h = 30;
    // Each pixel is 0x00RRGGBB, which lies in little-endian memory as B, G, R, X and so matches
    // TJPF_BGRX below. The upper left and lower right quarters get one flat colour, the other two
    // a gradient. Its largest values are 39 * 6 = 234 and 29 * 8 = 232, so neither spills into the
    // next channel.
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb[static_cast<std::size_t>(y * w + x)] =
                (x < 20) == (y < 15) ? 0x2050C0u
                                     : static_cast<std::uint32_t>((x * 6) << 16 | (y * 8) << 8 | 0x30);
    tjhandle tj = tjInitCompress();
    // Starting from null lets TurboJPEG allocate the output itself, which is why tjFree releases
    // it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, reinterpret_cast<const unsigned char*>(rgb.data()), w, w * 4, h, TJPF_BGRX,
                          &jpeg, &size, TJSAMP_420, 85, TJFLAG_ACCURATEDCT),
              0);
    Pixels picture;
    // The compressed bytes have to stay until decoding is done, so tjFree comes after this.
    ASSERT_EQ(DecodePicture(jpeg, size, picture), PictureError::kNone);
    tjFree(jpeg);
    tjDestroy(tj);
    BITMAPINFO info{};
    // The negative height says that the rows run from top to bottom, as they do in the decoded
    // picture; a positive one would draw it upside down.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // The left half is drawn in the DC's default stretch mode and the right half with HALFTONE.
    // Both enlarge 40 x 30 to 100 x 100, by 2.5 across and about 3.3 down.
    Scene scene(200, 100);
    StretchDIBits(scene.dc(), 0, 0, 100, 100, 0, 0, w, h, picture.argb.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
    SetStretchBltMode(scene.dc(), HALFTONE);
    StretchDIBits(scene.dc(), 100, 0, 100, 100, 0, 0, w, h, picture.argb.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
    Expect(scene, "stretched_jpeg");
}

TEST(ReferencePictures, TextWithEachFlag) {
    Scene scene(240, 350);
    HDC dc = scene.dc();
    // Text then leaves the pixels around its glyphs alone and does not paint a background over the
    // frames.
    SetBkMode(dc, TRANSPARENT);
    struct Box {
        UINT format;
        const char16_t* text;
    };
    // In the prefix entry the P is underlined and "&&" shows as one ampersand, while DT_NOPREFIX
    // leaves "&this" as written.
    const Box boxes[] = {
        {DT_LEFT | DT_SINGLELINE, u"DT_LEFT"},
        {DT_CENTER | DT_SINGLELINE, u"DT_CENTER"},
        {DT_RIGHT | DT_SINGLELINE, u"DT_RIGHT"},
        {DT_VCENTER | DT_SINGLELINE, u"DT_VCENTER"},
        {DT_BOTTOM | DT_SINGLELINE, u"DT_BOTTOM"},
        {DT_SINGLELINE | DT_END_ELLIPSIS, u"DT_END_ELLIPSIS cuts what is too long"},
        {DT_SINGLELINE, u"&Prefix and && twice"},
        {DT_SINGLELINE | DT_NOPREFIX, u"DT_NOPREFIX keeps &this"},
        {DT_WORDBREAK, u"DT_WORDBREAK wraps a longer text between its words"},
    };
    int y = 2;
    for (const Box& b : boxes) {
        // The wrapped text gets 30 pixels of height for more than one line, the others 22. With
        // the gap of 2, the single-line boxes follow each other every 24 pixels.
        RECT r{4, y, 236, y + (b.format & DT_WORDBREAK ? 30 : 22)};
        FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
        DrawTextW(dc, b.text, -1, &r, b.format);
        y = r.bottom + 2;
    }
    // DT_CALCRECT measures without drawing; the box drawn is what it answered.
    RECT calc{4, y, 120, y};
    // The rectangle goes in with no height and a right edge of 120; both right and bottom are
    // replaced by the measured size, and the next call draws into exactly that.
    DrawTextW(dc, u"DT_CALCRECT measures", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(dc, u"DT_CALCRECT measures", -1, &calc, DT_SINGLELINE);
    // Grown by one pixel on each side, so the frame runs around the text and not over it.
    InflateRect(&calc, 1, 1);
    FrameRect(dc, &calc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    y = calc.bottom + 4;
    // The dialer's prompt font: the system font at 14/12 of its height, semi-bold, white on a dark picture.
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    // Multiplying first matters in whole numbers: 14 / 12 alone is 1 and would leave the size as
    // it was. A height of -12 becomes -14.
    lf.lfHeight = lf.lfHeight * 14 / 12;
    lf.lfWeight = FW_SEMIBOLD;
    HFONT prompt = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, prompt);
    const RECT dark{0, y, 240, y + 44};
    FillRect(dc, &dark, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
    SetTextColor(dc, RGB(255, 255, 255));
    RECT text{12, y + 2, 228, y + 44};
    DrawTextW(dc, u"Say a name after the beep", -1, &text, DT_WORDBREAK);
    // The font is taken out of the DC before it is deleted, and the names further down are drawn
    // with the earlier font again.
    SelectObject(dc, old);
    DeleteObject(prompt);
    y += 48;
    // Names from the contact store in other scripts, opaque on a coloured background.
    SetBkMode(dc, OPAQUE);
    // The background colour shows because the mode is OPAQUE again; the text colour has to go back
    // to black, as it is still white from the prompt.
    SetBkColor(dc, RGB(255, 255, 200));
    SetTextColor(dc, RGB(0, 0, 0));
    const char16_t* names[] = {u"Дмитрий Петров", u"王小明", u"สมชาย ใจดี"};
    for (const char16_t* name : names) {
        // ExtTextOutW takes a count of UTF-16 units and has no -1 for null-terminated text, so the
        // length is found through a string.
        ExtTextOutW(dc, 4, y, 0, nullptr, name, static_cast<UINT>(std::u16string(name).size()), nullptr);
        y += 18;
    }
    Expect(scene, "text_flags");
}

TEST(ReferencePictures, IconsAtTwoSizes) {
    // A 16 x 16 icon: a ring with a transparent middle, from a colour bitmap and a mask.
    Scene color(16, 16, RGB(0, 0, 0));
    // In an icon mask white keeps the destination and black lets the colour bitmap through. The
    // colour bitmap is black wherever the mask is white, so that nothing is added to those pixels.
    Scene mask(16, 16, RGB(255, 255, 255));
    {
        Selected pen(color.dc(), CreatePen(PS_SOLID, 3, RGB(0, 160, 0)));
        // The null brush leaves the inside of the ring untouched, which makes the middle
        // transparent. The mask's ring uses the same pen width and corners, so both shapes cover
        // the same pixels.
        SelectObject(color.dc(), GetStockObject(NULL_BRUSH));
        Ellipse(color.dc(), 1, 1, 15, 15);
        Selected black(mask.dc(), CreatePen(PS_SOLID, 3, RGB(0, 0, 0)));
        SelectObject(mask.dc(), GetStockObject(NULL_BRUSH));
        Ellipse(mask.dc(), 1, 1, 15, 15);
    }
    // These handles are borrowed: the two scenes still own the bitmaps, and CreateIconIndirect
    // makes its own copies.
    HBITMAP color_bits = static_cast<HBITMAP>(GetCurrentObject(color.dc(), OBJ_BITMAP));
    HBITMAP mask_bits = static_cast<HBITMAP>(GetCurrentObject(mask.dc(), OBJ_BITMAP));
    // TRUE makes an icon and not a cursor, so the two hotspot values do not count.
    ICONINFO info{TRUE, 0, 0, mask_bits, color_bits};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    // A coloured background makes the transparent parts visible in the picture.
    Scene scene(60, 40, GetSysColor(COLOR_HIGHLIGHT));
    DrawIconEx(scene.dc(), 4, 4, icon, 16, 16, 0, nullptr, DI_NORMAL);
    // The 16 x 16 icon is asked for at twice its size, so this one covers the stretching.
    DrawIconEx(scene.dc(), 24, 4, icon, 32, 32, 0, nullptr, DI_NORMAL);
    DestroyIcon(icon);
    Expect(scene, "icons");
}

}  // namespace
}  // namespace vsd::gdi
