/*
 * Exercises GDI through its public calls, from the rectangle helpers to handles, drawing, blits,
 * screen measures and text. The drawing tests mostly create a Scene, draw through its DC and
 * compare single pixels read back with At, where white means that nothing was drawn. Many are
 * tables of cases run by one loop, with the case named in the failure message. Pens, brushes,
 * fonts and bitmaps are generally selected, used, swapped back for the old object and then
 * deleted, in that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/tests/scene.h"

namespace vsd::gdi {
namespace {

using testing::Scene;

// A COLORREF keeps red in the lowest byte, so kRed is 0x0000FF and kBlue is 0xFF0000, the reverse
// of the 0xAARRGGBB words in Pixels.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The rows run through a corner overlap, touching edges, a cut along the right side, a cut along
// the top, b covering a, and an empty a. In the first one the subtraction leaves a whole, since
// what remains is no rectangle.
TEST(Rects, IntersectUnionSubtract) {
    struct Case {
        RECT a, b;
        BOOL intersects;
        RECT intersection, united, subtracted;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}, {0, 0, 15, 15}, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {}, {0, 0, 20, 10}, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {5, 0, 10, 10}, TRUE, {5, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 5, 10}},
        {{0, 0, 10, 10}, {0, 0, 10, 4}, TRUE, {0, 0, 10, 4}, {0, 0, 10, 10}, {0, 4, 10, 10}},
        {{0, 0, 10, 10}, {-5, -5, 20, 20}, TRUE, {0, 0, 10, 10}, {-5, -5, 20, 20}, {}},
        {{0, 0, 0, 0}, {1, 1, 3, 3}, FALSE, {}, {1, 1, 3, 3}, {}},
    };
    for (const Case& c : cases) {
        // Filled with nines so that a failed IntersectRect is seen to clear the result. EqualRect
        // compares edge by edge, so an empty result must be exactly zeros.
        RECT out{9, 9, 9, 9};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.intersects);
        EXPECT_TRUE(EqualRect(&out, &c.intersection));
        UnionRect(&out, &c.a, &c.b);
        EXPECT_TRUE(EqualRect(&out, &c.united));
        SubtractRect(&out, &c.a, &c.b);
        EXPECT_TRUE(EqualRect(&out, &c.subtracted))
            << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    }
    const RECT r{0, 0, 10, 10};
    EXPECT_TRUE(PtInRect(&r, {0, 0}));
    EXPECT_FALSE(PtInRect(&r, {10, 5}));  // right and bottom are outside
}

TEST(Objects, StaleAndForgedHandlesAreRefused) {
    Scene scene(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    ASSERT_NE(pen, nullptr);
    ASSERT_TRUE(DeleteObject(pen));
    // Cleared so that the code read below comes from this SelectObject and not from an earlier
    // call.
    SetLastError(0);
    EXPECT_EQ(SelectObject(scene.dc(), pen), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The address of a local int has the form of a handle, but no create call ever gave it out.
    int forged = 0;
    EXPECT_EQ(SelectObject(scene.dc(), &forged), nullptr);
    EXPECT_FALSE(DeleteObject(&forged));
    const RECT r{0, 0, 2, 2};
    // The rectangle and the stock brush are valid, so the forged DC is the only reason for
    // FillRect to return 0.
    EXPECT_EQ(FillRect(reinterpret_cast<HDC>(&forged), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))),
              0);
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    // The handle must still name a brush after the DeleteObject above, which reports success
    // without destroying the object.
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(scene.dc()), OBJ_MEMDC);
}

// A DC must keep the object selected into it usable even when its handle is deleted. The fill
// after DeleteObject would otherwise have no brush to paint with.
TEST(Objects, DeletedWhileSelectedKeepsDrawing) {
    Scene scene(4, 4);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(scene.dc(), brush);
    ASSERT_TRUE(DeleteObject(brush));
    // PATCOPY paints with whatever brush the DC has selected, which is the red one whose handle is
    // already gone.
    EXPECT_TRUE(PatBlt(scene.dc(), 0, 0, 4, 4, PATCOPY));
    EXPECT_EQ(scene.At(1, 1), kRed);
    // Only the old brush goes back; the red one was already deleted and needs no second
    // DeleteObject.
    SelectObject(scene.dc(), old);
}

TEST(Objects, GetObjectDescribesWhatWasCreated) {
    LOGFONTW lf{};
    lf.lfHeight = -20;
    lf.lfWeight = FW_SEMIBOLD;
    HFONT font = CreateFontIndirectW(&lf);
    LOGFONTW back{};
    // On success GetObjectW returns the number of bytes written, so the full structure size is
    // expected.
    EXPECT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfWeight, FW_SEMIBOLD);
    EXPECT_EQ(GetObjectW(font, 4, &back), 0);  // too small a buffer
    DeleteObject(font);
    Scene scene(1, 1);
    // The new bitmap takes its pixel format from the scene's DC, which is why 32 bits per pixel
    // are expected below.
    HBITMAP bitmap = CreateCompatibleBitmap(scene.dc(), 30, 20);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 30);
    EXPECT_EQ(bm.bmHeight, 20);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DeleteObject(bitmap);
}

TEST(Drawing, FillsAndOutlinesCoverExactlyTheirPixels) {
    Scene scene(20, 20);
    HBRUSH red = CreateSolidBrush(kRed);
    // Covers columns and rows 2 to 5, so (5, 5) is the last red pixel and (6, 6) stays white.
    const RECT fill{2, 2, 6, 6};
    FillRect(scene.dc(), &fill, red);
    // The frame is one pixel thick and lies inside the rectangle: columns 8 and 13, rows 2 and 7.
    // (13, 7) is therefore its last corner and (10, 4) is untouched.
    const RECT frame{8, 2, 14, 8};
    FrameRect(scene.dc(), &frame, red);
    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ old_pen = SelectObject(scene.dc(), blue);
    HGDIOBJ old_brush = SelectObject(scene.dc(), red);
    // Outline and filling share the box: the pen takes columns 2 and 7 and rows 10 and 15, the
    // brush the pixels between them.
    Rectangle(scene.dc(), 2, 10, 8, 16);
    // The line starts at the current position, which MoveToEx sets. From 10 to 18 it paints
    // columns 10 to 17.
    MoveToEx(scene.dc(), 10, 12, nullptr);
    LineTo(scene.dc(), 18, 12);
    struct Probe {
        int x, y;
        COLORREF expected;
    };
    const Probe probes[] = {
        {2, 2, kRed},    {5, 5, kRed},    {6, 6, kWhite},
        {1, 2, kWhite},  // fill: right/bottom exclusive
        {8, 2, kRed},    {13, 7, kRed},   {10, 4, kWhite},
        {14, 2, kWhite},  // frame: a ring only
        {2, 10, kBlue},  {7, 15, kBlue},  {4, 12, kRed},
        {8, 10, kWhite},                                     // rectangle: pen outline, brush inside
        {10, 12, kBlue}, {17, 12, kBlue}, {18, 12, kWhite},  // LineTo leaves the end point out
    };
    for (const Probe& p : probes)
        EXPECT_EQ(scene.At(p.x, p.y), p.expected) << "(" << p.x << ", " << p.y << ")";
    // Both old objects go back before the deletes, so the DC no longer uses the pen and brush
    // being destroyed.
    SelectObject(scene.dc(), old_pen);
    SelectObject(scene.dc(), old_brush);
    DeleteObject(blue);
    DeleteObject(red);
}

// Shapes whose coordinates lie far outside the surface (a program's or a client's mistake, or an attack):
// each draws exactly what shows, without an overflow and without stepping through the pixels it cannot see.
TEST(Drawing, ShapesFarOutsideTheSurfaceDrawWhatShowsAtOnce) {
    // Fits a 32-bit int, whose maximum is 2,147,483,647, but the distance from -kFar to kFar is
    // 4,000,000,000 and does not. Any width or height computed in int would overflow.
    constexpr int kFar = 2'000'000'000;
    struct Probe {
        int x, y;
        COLORREF expected;
    };
    struct Case {
        const char* name;
        int pen_width;
        POINT origin;
        // A plain function pointer is enough, because the lambdas capture nothing: kFar is a
        // constant expression and needs no capture.
        void (*draw)(HDC);
        std::vector<Probe> probes;
    } const cases[] = {
        {"ellipse around everything",
         1,
         {0, 0},
         [](HDC dc) { Ellipse(dc, -kFar, -kFar, kFar, kFar); },
         {{0, 0, kRed}, {19, 19, kRed}}},
        {"ellipse far away",
         1,
         {0, 0},
         [](HDC dc) { Ellipse(dc, kFar - 10, kFar - 10, kFar, kFar); },
         {{0, 0, kWhite}, {19, 19, kWhite}}},
        {"round rectangle around everything",
         1,
         {0, 0},
         [](HDC dc) { RoundRect(dc, -kFar, -kFar, kFar, kFar, kFar, kFar); },
         {{10, 10, kRed}}},
        {"horizontal line across",
         1,
         {0, 0},
         [](HDC dc) {
             // Both ends lie outside, so the line has to be cut to the 20 visible columns of row
             // 5. Row 6 is probed to show that it stays one pixel thick.
             MoveToEx(dc, -kFar, 5, nullptr);
             LineTo(dc, kFar, 5);
         },
         {{0, 5, kBlue}, {19, 5, kBlue}, {10, 6, kWhite}}},
        {"diagonal line across",
         1,
         {0, 0},
         [](HDC dc) {
             // Passes exactly through the points with x = y. (7, 8) is probed to catch a position
             // lost to rounding while cutting such a long line.
             MoveToEx(dc, -kFar, -kFar, nullptr);
             LineTo(dc, kFar, kFar);
         },
         {{0, 0, kBlue}, {7, 7, kBlue}, {19, 19, kBlue}, {7, 8, kWhite}}},
        {"triangle around everything",
         1,
         {0, 0},
         [](HDC dc) {
             // The tip points down, and at y = 0 the sides are at about -kFar / 2 and kFar / 2.
             // The surface thus lies deep inside the triangle and shows only the brush.
             const POINT points[] = {{-kFar, -kFar}, {kFar, -kFar}, {0, kFar}};
             Polygon(dc, points, 3);
         },
         {{2, 2, kRed}, {15, 3, kRed}}},
        {"focus rectangle around everything",
         1,
         {0, 0},
         [](HDC dc) {
             // The four edges are all far outside, and a focus rectangle has no filling, so the
             // surface must stay white.
             const RECT r{-kFar, -kFar, kFar, kFar};
             DrawFocusRect(dc, &r);
         },
         {{0, 0, kWhite}, {10, 10, kWhite}}},
        {"a pen as wide as can be",
         kFar,
         {0, 0},
         [](HDC dc) { Rectangle(dc, 2, 2, 8, 8); },
         {{4, 4, kBlue}, {19, 5, kBlue}, {0, 0, kWhite}}},
        {"the origin far away",
         1,
         {kFar, kFar},
         [](HDC dc) {
             // With the origin at (kFar, kFar), this small rectangle lands far beyond the surface
             // and must leave no trace.
             const RECT r{0, 0, 5, 5};
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
             // Maps to a box from 0 to kFar on the surface. The visible part is the extreme corner
             // of that box, which the curve does not reach, so it stays white.
             Ellipse(dc, -kFar, -kFar, 0, 0);
         },
         {{0, 0, kWhite}, {19, 19, kWhite}}},
    };
    for (const Case& c : cases) {
        // A fresh scene for each case, so a probe cannot see what an earlier shape left behind.
        Scene scene(20, 20);
        HPEN pen = CreatePen(PS_SOLID, c.pen_width, kBlue);
        HBRUSH brush = CreateSolidBrush(kRed);
        HGDIOBJ old_pen = SelectObject(scene.dc(), pen);
        HGDIOBJ old_brush = SelectObject(scene.dc(), brush);
        SetViewportOrgEx(scene.dc(), c.origin.x, c.origin.y, nullptr);
        c.draw(scene.dc());
        // Put back before the probes, so that logical and surface coordinates are the same again
        // when pixels are read.
        SetViewportOrgEx(scene.dc(), 0, 0, nullptr);
        for (const Probe& p : c.probes)
            EXPECT_EQ(scene.At(p.x, p.y), p.expected) << c.name << " (" << p.x << ", " << p.y << ")";
        SelectObject(scene.dc(), old_pen);
        SelectObject(scene.dc(), old_brush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
}

TEST(Drawing, RasterOperations) {
    // The channels of the two colours overlap only in part, so the operations give different
    // results. For red, 0xF0 and 0xCC give 0xC0 with SRCAND, 0xFC with SRCPAINT, 0x3C with
    // SRCINVERT and 0x0C with SRCERASE.
    const COLORREF dest = RGB(0xF0, 0x0F, 0x55);
    const COLORREF src = RGB(0xCC, 0xAA, 0x0F);
    struct Case {
        DWORD rop;
        COLORREF expected;
    };
    // Inverting a COLORREF also sets its unused top byte: ~dest is 0xFFAAF00F. The mask leaves
    // 0xAAF00F, the colour a pixel can hold.
    auto bits = [](COLORREF c) { return c & 0xFFFFFF; };
    const Case cases[] = {
        {SRCCOPY, src},
        {SRCAND, bits(dest & src)},
        {SRCPAINT, bits(dest | src)},
        {SRCINVERT, bits(dest ^ src)},
        {NOTSRCCOPY, bits(~src)},
        {SRCERASE, bits(src & ~dest)},
        {DSTINVERT, bits(~dest)},
        {BLACKNESS, kBlack},
        {WHITENESS, kWhite},
        {PATCOPY, kBlue},
        {PATINVERT, bits(dest ^ kBlue)},
    };
    // Made once, because BitBlt only reads from it; the destination is rebuilt for each operation.
    Scene source(2, 2, src);
    for (const Case& c : cases) {
        Scene scene(2, 2, dest);
        // Matters to PATCOPY and PATINVERT alone. It is selected in every case, so the others also
        // show that they ignore it.
        HBRUSH brush = CreateSolidBrush(kBlue);
        HGDIOBJ old = SelectObject(scene.dc(), brush);
        EXPECT_TRUE(BitBlt(scene.dc(), 0, 0, 2, 2, source.dc(), 0, 0, c.rop));
        EXPECT_EQ(scene.At(1, 1), c.expected) << std::hex << c.rop;
        SelectObject(scene.dc(), old);
        DeleteObject(brush);
    }
}

TEST(Drawing, ClippingAndSavedStates) {
    Scene scene(10, 10);
    // Saves the unclipped state and the default text colour, which RestoreDC has to bring back
    // together.
    const int saved = SaveDC(scene.dc());
    EXPECT_EQ(IntersectClipRect(scene.dc(), 2, 2, 5, 5), SIMPLEREGION);
    // Punches the single pixel (3, 3) out of the 3 x 3 clip. The remaining ring is no longer one
    // rectangle, hence COMPLEXREGION below.
    ExcludeClipRect(scene.dc(), 3, 3, 4, 4);
    // Changed only to show that RestoreDC brings back attributes as well as the clip.
    SetTextColor(scene.dc(), kRed);
    const RECT all{0, 0, 10, 10};
    FillRect(scene.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(scene.At(2, 2), kBlack);
    EXPECT_EQ(scene.At(3, 3), kWhite);  // excluded
    EXPECT_EQ(scene.At(5, 5), kWhite);  // outside
    RECT box{};
    // The box is the bounds of the clip region, so the hole does not change it: it still runs from
    // 2 to 5.
    EXPECT_EQ(GetClipBox(scene.dc(), &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 5);
    ASSERT_TRUE(RestoreDC(scene.dc(), saved));
    EXPECT_EQ(GetTextColor(scene.dc()), kBlack);
    // With the clip gone the same fill reaches (9, 9). It also leaves the black ground that the
    // white pixel below needs.
    FillRect(scene.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(scene.At(9, 9), kBlack);
    EXPECT_FALSE(RestoreDC(scene.dc(), 1));  // nothing saved any more
    // The viewport origin moves what logical (0, 0) is.
    SetViewportOrgEx(scene.dc(), 5, 5, nullptr);
    // One logical pixel at (0, 0) lands on surface pixel (5, 5); its neighbour (4, 5) must stay
    // black.
    const RECT one{0, 0, 1, 1};
    FillRect(scene.dc(), &one, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetViewportOrgEx(scene.dc(), 0, 0, nullptr);
    EXPECT_EQ(scene.At(5, 5), kWhite);
    EXPECT_EQ(scene.At(4, 5), kBlack);
}

// A positive height stores the bottom row first in memory, a negative one the top row. Both are
// tried with 32 and 24 bits, and checked in both directions: bits written by hand must show
// through the DC, and drawing must show in the bits.
TEST(Drawing, DibSectionsKeepTheirRowOrder) {
    for (const LONG height : {4L, -4L}) {
        for (const WORD bits : {WORD{32}, WORD{24}}) {
            BITMAPINFO info{};
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, height, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
            void* pixels = nullptr;
            HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
            ASSERT_NE(dib, nullptr);
            ASSERT_NE(pixels, nullptr);
            // The first row in memory: blue-green-red bytes of pure red.
            auto* first = static_cast<std::uint8_t*>(pixels);
            for (int x = 0; x < 3; ++x) {
                // Sets just the red byte. The other bytes are expected to be zero in a new
                // section, or the pixel would not read back as pure red.
                first[x * (bits / 8) + 2] = 0xFF;
            }
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, dib);
            // For height 4 the first row in memory is the picture's row 3, for -4 it is row 0. 3 -
            // first_row is then the row stored last.
            const int first_row = height > 0 ? 3 : 0;
            EXPECT_EQ(GetPixel(dc, 1, first_row), kRed) << height << " " << bits;
            EXPECT_EQ(GetPixel(dc, 1, 3 - first_row), kBlack);
            // Drawing shows up in the bits.
            SetPixel(dc, 0, 3 - first_row, kBlue);
            // Three pixels take 12 bytes at 32 bits, and 9 padded to 12 at 24 bits. Byte 3 * 12 =
            // 36 is thus the blue byte of the first pixel in the last stored row.
            const std::size_t stride = (3 * bits / 8 + 3) & ~3u;
            EXPECT_EQ(static_cast<std::uint8_t*>(pixels)[3 * stride], 0xFF);
            // The bitmap leaves the DC first, then the DC goes, then the bitmap, which also ends
            // the life of the pixels pointer.
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(dib);
        }
    }
    BITMAPINFO bad{};
    bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 100000, 10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // Starts as a non-null pointer, so the null found after the refused call must have been
    // written by it.
    void* bits = &bad;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    // The width is now acceptable, which leaves the depth of 7 bits as the reason for the second
    // refusal.
    bad.bmiHeader.biWidth = 4;
    bad.bmiHeader.biBitCount = 7;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(Drawing, StretchAndMirror) {
    Scene source(2, 1);
    SetPixel(source.dc(), 0, 0, kRed);
    SetPixel(source.dc(), 1, 0, kBlue);
    Scene scene(4, 2);
    // Each source pixel becomes a 2 x 2 block: columns 0 and 1 red, columns 2 and 3 blue.
    ASSERT_TRUE(StretchBlt(scene.dc(), 0, 0, 4, 2, source.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(scene.At(0, 0), kRed);
    EXPECT_EQ(scene.At(1, 1), kRed);
    EXPECT_EQ(scene.At(2, 0), kBlue);
    EXPECT_EQ(scene.At(3, 1), kBlue);
    // A width of -4 starting at x = 4 covers the same four columns from right to left, so blue now
    // comes first.
    ASSERT_TRUE(StretchBlt(scene.dc(), 4, 0, -4, 2, source.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(scene.At(0, 0), kBlue);
    EXPECT_EQ(scene.At(3, 0), kRed);
}

TEST(Screen, MeasuresAndColours) {
    HDC dc = CreateScreenDc();
    // Set after the DC was created: GetDeviceCaps must report the current display, not the one at
    // creation.
    SetDisplay({480, 640, 192});
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 480);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 192);
    // (26 * 192 + 48) / 96 = 5040 / 96, which integer division cuts to 52.
    EXPECT_EQ(Scale(26), 52);
    // The display belongs to the whole process, so the defaults are put back for the tests that
    // follow. They also supply the 320 expected next.
    SetDisplay({});
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 320);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    DeleteDC(dc);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
    // The index may carry the flag bit, which must not change the colour found.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG), kWhite);
    // An unknown index gives colour 0, which is also black, so the null brush below is what tells
    // it apart.
    EXPECT_EQ(GetSysColor(999), 0u);
    EXPECT_EQ(GetSysColorBrush(999), nullptr);
    LOGBRUSH lb{};
    GetObjectW(GetSysColorBrush(COLOR_3DDKSHADOW), sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_3DDKSHADOW));
}

// The checks compare measurements with each other or with loose bounds, because exact widths
// depend on the font found on the machine.
TEST(Text, MetricsAndExtents) {
    Scene scene(10, 10);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(scene.dc(), &tm));
    EXPECT_GT(tm.tmHeight, 12);  // a 12-pixel em plus the leading
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    SIZE plain{};
    ASSERT_TRUE(GetTextExtentPoint32W(scene.dc(), u"Voice Speed Dial", 16, &plain));
    EXPECT_EQ(plain.cy, tm.tmHeight);
    EXPECT_GT(plain.cx, 60);
    LOGFONTW lf{};
    // A negative height asks for the em size rather than the whole cell. 12 matches the default
    // font measured above, so the extra width comes from the bold weight.
    lf.lfHeight = -12;
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(scene.dc(), bold);
    SIZE wide{};
    GetTextExtentPoint32W(scene.dc(), u"Voice Speed Dial", 16, &wide);
    EXPECT_GT(wide.cx, plain.cx);
    int fit = 0;
    int ends[16] = {};
    // The limit is half the full width, so fit should land near the middle of the 16 characters.
    // The running widths are filled for the whole string, including the part that does not fit,
    // which is why ends[15] equals the full width.
    GetTextExtentExPointW(scene.dc(), u"Voice Speed Dial", 16, wide.cx / 2, &fit, ends, &wide);
    EXPECT_GT(fit, 4);
    EXPECT_LT(fit, 12);
    EXPECT_EQ(ends[15], wide.cx);
    SelectObject(scene.dc(), old);
    DeleteObject(bold);
}

// Names in other scripts are drawn from a font that has their characters, not as empty boxes.
TEST(Text, OtherScriptsFindAFont) {
    for (const std::u16string name : {u"Дмитрий", u"王小明", u"สมชาย"}) {
        Scene scene(80, 20);
        // Only glyphs are painted, so a filled text background cannot be counted as ink below.
        SetBkMode(scene.dc(), TRANSPARENT);
        ASSERT_TRUE(
            ExtTextOutW(scene.dc(), 0, 0, 0, nullptr, name.c_str(), static_cast<UINT>(name.size()), nullptr));
        int inked = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 80; ++x)
                inked += scene.At(x, y) != kWhite;
        EXPECT_GT(inked, 20) << ToUtf8(name);
        // A missing glyph would draw the same box for every character.
        const ShapedText shaped =
            ResolvedFont::For(LOGFONTW{-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}})->Shape(name);
        // Index 0 is the glyph a font shows for characters it lacks. Ink alone would not prove
        // success, since empty boxes also leave pixels.
        for (const PlacedGlyph& g : shaped.glyphs)
            EXPECT_NE(g.index, 0u) << ToUtf8(name);
    }
}

}  // namespace
}  // namespace vsd::gdi
