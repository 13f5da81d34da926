// Device contexts: memory and surface DCs, their saved states, clipping, and the screen they measure.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/registry/registry.h"

#include "platform/gdi/surface.h"

namespace vsd::gdi {

namespace {

// Guards only the display below and is separate from the GDI lock. It is not recursive, so nothing
// called while it is held may ask for the display again.
std::mutex g_display_lock;
std::optional<Display> g_display;

// Both bounds are inclusive, and a value outside them gives the fallback, not the nearest bound: a
// width of 50 with the range 64 to 4096 and fallback 240 gives 240.
int Within(DWORD v, int low, int high, int fallback) {
    return v >= static_cast<DWORD>(low) && v <= static_cast<DWORD>(high) ? static_cast<int>(v) : fallback;
}

HGDIOBJ Stock(int object) {
    return GetStockObject(object);
}

// Gives a new DC its stock pen, brush and font. The state holds them by shared pointer; the fields
// not set here keep their defaults.
void InitState(DcState& state) {
    state.pen = Lookup<Pen>(Stock(BLACK_PEN), Kind::kPen);
    state.brush = Lookup<Brush>(Stock(WHITE_BRUSH), Kind::kBrush);
    state.font = Lookup<Font>(Stock(SYSTEM_FONT), Kind::kFont);
}

// Only allocates the region. The caller must initialise it before the last reference goes, because
// the deleter calls fini on it.
std::shared_ptr<pixman_region32_t> NewRegion() {
    return std::shared_ptr<pixman_region32_t>(new pixman_region32_t, [](pixman_region32_t* r) {
        pixman_region32_fini(r);
        delete r;
    });
}

// The clip region to start from: the program's own, or everything the DC can draw into.
std::shared_ptr<pixman_region32_t> CurrentClip(const Dc& dc) {
    auto clip = NewRegion();
    pixman_region32_init(clip.get());
    // A clip kept in the state is already in target coordinates, so it is copied without any
    // shift.
    if (dc.state.clip) {
        pixman_region32_copy(clip.get(), dc.state.clip.get());
    } else {
        dc.Clip(clip.get());
    }
    return clip;
}

// An empty region has 0 boxes and a plain rectangle 1; an L shape needs 2 and so counts as
// complex. The cast is there because pixman takes a non-const pointer.
int RegionKind(const pixman_region32_t* region) {
    const int boxes = pixman_region32_n_rects(const_cast<pixman_region32_t*>(region));
    return boxes == 0 ? NULLREGION : boxes == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Rebuilds a clip so that it is its own copy (SaveDC states share the old one).
int ChangeClip(HDC handle, int left, int top, int right, int bottom, bool exclude) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return ERROR;
    const POINT o = dc->Offset();
    auto clip = CurrentClip(*dc);
    pixman_region32_t box;
    // Moves the rectangle into target coordinates: with an offset of 10, left 5 and right 25
    // become a box at 15, 20 wide. An inverted rectangle has size 0, so intersecting with it
    // empties the clip and excluding it changes nothing.
    pixman_region32_init_rect(&box, left + o.x, top + o.y, static_cast<unsigned>(std::max(0, right - left)),
                              static_cast<unsigned>(std::max(0, bottom - top)));
    if (exclude)
        pixman_region32_subtract(clip.get(), clip.get(), &box);
    else
        pixman_region32_intersect(clip.get(), clip.get(), &box);
    pixman_region32_fini(&box);
    // Swaps the pointer instead of editing the region, so saved states that share the old clip
    // keep it as it was.
    dc->state.clip = clip;
    return RegionKind(clip.get());
}

}  // namespace

// Once a display is set here, the device's settings are no longer consulted.
void SetDisplay(const Display& display) {
    std::lock_guard guard(g_display_lock);
    g_display = display;
}

// Settings are read at most once, on the first call with no display set; later calls return the
// stored one. The result is a copy, so the caller uses it without the lock.
Display CurrentDisplay() {
    std::lock_guard guard(g_display_lock);
    if (!g_display) {
        // The device's own screen, from its settings (the phone's 240 x 320 at 96 dpi by default).
        const Display d;
        // Each number falls back on its own: a bad width leaves a valid height and dpi in force.
        g_display = Display{Within(ReadDeviceNumber(u"ScreenWidth"), 64, 4096, d.width),
                            Within(ReadDeviceNumber(u"ScreenHeight"), 64, 4096, d.height),
                            Within(ReadDeviceNumber(u"ScreenDpi"), 48, 480, d.dpi)};
    }
    return *g_display;
}

// Converts a size at 96 dpi to the screen's. Adding 48, half of 96, rounds a positive size to
// nearest: 10 at 120 dpi is 1248 / 96, which gives 13.
int Scale(int v) {
    return (v * CurrentDisplay().dpi + 48) / 96;
}

UniqueGdiObject<HFONT> CreateScaledFont(int height, LONG weight) {
    LOGFONTW font{};
    // A negative height asks for the height of the characters rather than of the whole line cell.
    // The fields left at zero take their defaults.
    font.lfHeight = -Scale(height);
    font.lfWeight = weight;
    return UniqueGdiObject<HFONT>(CreateFontIndirectW(&font));
}

// The DC shares ownership of the bitmap, so it stays alive as long as the DC does. The area is
// copied, and the caller keeps its own. The handle is released with DeleteDC.
HDC CreateSurfaceDc(std::shared_ptr<Bitmap> surface, POINT origin, const pixman_region32_t& area) {
    auto dc = std::make_shared<Dc>();
    dc->target = std::move(surface);
    dc->origin = origin;
    pixman_region32_copy(&dc->area, const_cast<pixman_region32_t*>(&area));
    InitState(dc->state);
    return static_cast<HDC>(Register(dc));
}

// This is a memory DC with its own tiny bitmap, good for measuring: GetDeviceCaps answers from the
// current display whatever DC it is given.
HDC CreateScreenDc() {
    return CreateCompatibleDC(nullptr);
}

}  // namespace vsd::gdi

using namespace vsd::gdi;

// The argument is ignored, since all DCs here use the same pixel format. As in Windows, a new
// memory DC starts with a 1 x 1 bitmap until another is selected.
HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<Dc>();
    dc->memory = true;
    InitState(dc->state);
    dc->state.bitmap = NewBitmap(1, 1);
    if (!dc->state.bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    dc->state.bitmap->stock = true;  // the DC's own, never handed out
    return static_cast<HDC>(Register(dc));
}

BOOL DeleteDC(HDC dc) {
    // The lookup comes first so that the handle of some other object, such as a pen, is refused
    // instead of being unregistered.
    if (!LookupDc(dc) || !Unregister(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int SaveDC(HDC handle) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return 0;
    // The copy shares pens, brushes and the clip with the live state. The returned level counts
    // from 1, which leaves 0 to mean failure.
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return FALSE;
    const int count = static_cast<int>(dc->saved.size());
    // A negative number counts back from the newest: with 3 saved, -1 is level 3 and -3 is level
    // 1. Zero or -4 falls outside the range and fails with the state unchanged.
    const int level = saved < 0 ? count + saved + 1 : saved;
    if (level < 1 || level > count)
        return FALSE;
    dc->state = dc->saved[static_cast<std::size_t>(level - 1)];
    // Drops the restored level and those above it: going back to level 2 of 3 leaves one saved
    // state. The copy above must come first, as this destroys its source.
    dc->saved.resize(static_cast<std::size_t>(level - 1));
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    if (!LookupDc(handle))
        return 0;
    const Display d = CurrentDisplay();
    switch (index) {
        case HORZRES:
            return d.width;
        case VERTRES:
            return d.height;
        case HORZSIZE:
            // Width in millimetres, with 25.4 mm to the inch written as 254 / 10 to stay in
            // integers. At 240 pixels and 96 dpi it is 60960 / 960, cut to 63.
            return d.width * 254 / (d.dpi * 10);
        case VERTSIZE:
            return d.height * 254 / (d.dpi * 10);
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case NUMCOLORS:
            // Windows reports -1 colours for devices deeper than 8 bits per pixel.
            return -1;
        case RASTERCAPS:
            return 0x0001 | 0x0008 | 0x0800;  // RC_BITBLT | RC_BITMAP64 | RC_STRETCHBLT
        case LOGPIXELSX:
        case LOGPIXELSY:
            return d.dpi;
        default:
            return 0;
    }
}

int GetClipBox(HDC handle, RECT* rect) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc || rect == nullptr)
        return ERROR;
    pixman_region32_t clip;
    pixman_region32_init(&clip);
    dc->Clip(&clip);
    const pixman_box32_t* box = pixman_region32_extents(&clip);
    const POINT o = dc->Offset();
    *rect = {box->x1 - o.x, box->y1 - o.y, box->x2 - o.x, box->y2 - o.y};
    // An empty clip gives an all-zero rectangle, not an empty one shifted by the offset.
    if (pixman_region32_not_empty(&clip) == 0)
        *rect = {};
    const int kind = RegionKind(&clip);
    pixman_region32_fini(&clip);
    return kind;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    return ChangeClip(dc, left, top, right, bottom, false);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    return ChangeClip(dc, left, top, right, bottom, true);
}

// Takes a copy, so the program may change or delete its region afterwards. A null region removes
// the program's clip and leaves only the DC's own limits.
int SelectClipRgn(HDC handle, HRGN region) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return ERROR;
    if (region == nullptr) {
        dc->state.clip.reset();
        return SIMPLEREGION;
    }
    auto rgn = Lookup<Region>(region, Kind::kRegion);
    if (!rgn)
        return ERROR;
    auto clip = NewRegion();
    pixman_region32_init(clip.get());
    pixman_region32_copy(clip.get(), &rgn->region);
    const POINT o = dc->Offset();
    // The region comes in logical coordinates, while the stored clip is in target ones.
    pixman_region32_translate(clip.get(), o.x, o.y);
    dc->state.clip = clip;
    return RegionKind(clip.get());
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, POINT* previous) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return FALSE;
    // The caller may pass null when it does not need the old origin; otherwise it is stored before
    // being overwritten.
    if (previous != nullptr)
        *previous = dc->state.viewport;
    dc->state.viewport = {x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC handle, POINT* origin) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc || origin == nullptr)
        return FALSE;
    *origin = dc->state.viewport;
    return TRUE;
}

// --- Regions ---------------------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto region = std::make_shared<Region>();
    // The new object already holds an initialised region, which is released before being
    // initialised again as a rectangle.
    pixman_region32_fini(&region->region);
    // Corners may come in either order: left 10 and right 4 give a box at 4, 6 wide.
    pixman_region32_init_rect(&region->region, std::min(left, right), std::min(top, bottom),
                              static_cast<unsigned>(std::abs(right - left)),
                              static_cast<unsigned>(std::abs(bottom - top)));
    return static_cast<HRGN>(Register(region));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect == nullptr ? nullptr : CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// The output must be an existing region, and its old content is replaced. RGN_COPY does not look
// at the second source, which may then be null.
int CombineRgn(HRGN out, HRGN a, HRGN b, int mode) {
    std::lock_guard guard(Lock());
    auto to = Lookup<Region>(out, Kind::kRegion);
    auto first = Lookup<Region>(a, Kind::kRegion);
    auto second = mode == RGN_COPY ? first : Lookup<Region>(b, Kind::kRegion);
    if (!to || !first || !second)
        return ERROR;
    // The result is built apart from the operands, so the output handle may also be one of the
    // sources.
    pixman_region32_t result;
    pixman_region32_init(&result);
    switch (mode) {
        case RGN_AND:
            pixman_region32_intersect(&result, &first->region, &second->region);
            break;
        case RGN_OR:
            pixman_region32_union(&result, &first->region, &second->region);
            break;
        case RGN_DIFF:
            pixman_region32_subtract(&result, &first->region, &second->region);
            break;
        // Exclusive or is the union less the overlap: spans 0 to 10 and 5 to 15 leave 0 to 5 and
        // 10 to 15.
        case RGN_XOR: {
            pixman_region32_t both;
            pixman_region32_init(&both);
            pixman_region32_intersect(&both, &first->region, &second->region);
            pixman_region32_union(&result, &first->region, &second->region);
            pixman_region32_subtract(&result, &result, &both);
            pixman_region32_fini(&both);
            break;
        }
        case RGN_COPY:
            pixman_region32_copy(&result, &first->region);
            break;
        default:
            // An unknown mode leaves the output region untouched, but the temporary still has to
            // be released.
            pixman_region32_fini(&result);
            return ERROR;
    }
    pixman_region32_copy(&to->region, &result);
    pixman_region32_fini(&result);
    return RegionKind(&to->region);
}

int GetRgnBox(HRGN region, RECT* rect) {
    std::lock_guard guard(Lock());
    auto rgn = Lookup<Region>(region, Kind::kRegion);
    if (!rgn || rect == nullptr)
        return ERROR;
    const pixman_box32_t* box = pixman_region32_extents(&rgn->region);
    *rect = pixman_region32_not_empty(&rgn->region) ? RECT{box->x1, box->y1, box->x2, box->y2} : RECT{};
    return RegionKind(&rgn->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    std::lock_guard guard(Lock());
    auto rgn = Lookup<Region>(region, Kind::kRegion);
    // The right and bottom edges lie outside: a region from 0 to 10 holds 9 but not 10. A bad
    // handle also gives FALSE.
    return rgn && pixman_region32_contains_point(&rgn->region, x, y, nullptr) ? TRUE : FALSE;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    std::lock_guard guard(Lock());
    auto rgn = Lookup<Region>(region, Kind::kRegion);
    if (!rgn)
        return FALSE;
    // Replaces the shape inside the same object, so the handle stays valid.
    pixman_region32_fini(&rgn->region);
    pixman_region32_init_rect(&rgn->region, std::min(left, right), std::min(top, bottom),
                              static_cast<unsigned>(std::abs(right - left)),
                              static_cast<unsigned>(std::abs(bottom - top)));
    return TRUE;
}

BOOL OffsetRgn(HRGN region, int dx, int dy) {
    std::lock_guard guard(Lock());
    auto rgn = Lookup<Region>(region, Kind::kRegion);
    if (!rgn)
        return FALSE;
    // Moves the region in place. A clip selected from it earlier is a separate copy and does not
    // move.
    pixman_region32_translate(&rgn->region, dx, dy);
    return TRUE;
}

// --- Text state ------------------------------------------------------------------------------------------

namespace {

// Sets one field of the DC's state, named by a member pointer, and returns its old value. The lock
// spans both steps. The type is deduced from the value and the failure result alike, so the two
// must match exactly.
template <class T, class Field>
T Exchange(HDC handle, T value, Field field, T failed) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return failed;
    T& slot = dc->state.*field;
    const T old = slot;
    slot = value;
    return old;
}

template <class T, class Field>
T Read(HDC handle, Field field, T failed) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    return dc ? dc->state.*field : failed;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    return Exchange(dc, color, &DcState::text_color, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) {
    return Read(dc, &DcState::text_color, CLR_INVALID);
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
    return Exchange(dc, color, &DcState::bk_color, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) {
    return Read(dc, &DcState::bk_color, CLR_INVALID);
}
int SetBkMode(HDC dc, int mode) {
    // Zero is neither of the two modes, so it can report a bad mode as well as a bad handle.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return Exchange(dc, mode, &DcState::bk_mode, 0);
}
int GetBkMode(HDC dc) {
    return Read(dc, &DcState::bk_mode, 0);
}
UINT SetTextAlign(HDC dc, UINT align) {
    // Zero is a valid alignment, left and top, so failure is all ones instead.
    return Exchange(dc, align, &DcState::text_align, UINT{0xFFFFFFFF});
}
UINT GetTextAlign(HDC dc) {
    return Read(dc, &DcState::text_align, UINT{0xFFFFFFFF});
}
int SetStretchBltMode(HDC dc, int mode) {
    // The stretch modes are consecutive, so a range check covers them. A refused mode leaves the
    // old one in force.
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return Exchange(dc, mode, &DcState::stretch_mode, 0);
}
int GetStretchBltMode(HDC dc) {
    return Read(dc, &DcState::stretch_mode, 0);
}
