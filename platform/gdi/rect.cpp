// The rectangle helpers.
#include <algorithm>

#include "platform/gdi/gdi.h"

// The edges are stored as given, without sorting: a right edge left of the left one stays that way
// and IsRectEmpty then reports the rectangle as empty.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr)
        return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(RECT* to, const RECT* from) {
    if (to == nullptr || from == nullptr)
        return FALSE;
    *to = *from;
    return TRUE;
}

// Null, zero-sized and inverted rectangles all count as empty, so callers need no separate null
// test.
BOOL IsRectEmpty(const RECT* rect) {
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                   a->bottom == b->bottom
               ? TRUE
               : FALSE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    return rect != nullptr && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                   point.y < rect->bottom
               ? TRUE
               : FALSE;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    *rect = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
    return TRUE;
}

// Negative amounts shrink, possibly past empty: {0, 0, 10, 10} by -6 becomes {6, 6, 4, 4}.
BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    *rect = {rect->left - dx, rect->top - dy, rect->right + dx, rect->bottom + dy};
    return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    // Worked out in a local, so out may be the same rectangle as a or b. Rectangles that merely
    // touch, such as {0, 0, 10, 10} and {10, 0, 20, 10}, give left = right = 10, which is empty.
    const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = {};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    // An empty rectangle must not stretch the union towards its position: {0, 0, 0, 0} with {1, 1,
    // 3, 3} gives {1, 1, 3, 3}. Two empty ones give zeros and FALSE.
    if (IsRectEmpty(a) || IsRectEmpty(b)) {
        const RECT* other = IsRectEmpty(a) ? b : a;
        *out = IsRectEmpty(other) ? RECT{} : *other;
        return IsRectEmpty(out) ? FALSE : TRUE;
    }
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
    return TRUE;
}

// Starts from a copy of a and moves at most one edge. {0, 0, 10, 10} minus {0, 0, 10, 4} gives {0,
// 4, 10, 10}, while cutting off a corner leaves a whole.
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    RECT r = *a;
    RECT overlap{};
    if (IntersectRect(&overlap, a, b)) {
        // Only a cut across a whole side leaves a rectangle.
        if (overlap.top == r.top && overlap.bottom == r.bottom) {
            // If b covers a, left moves to a's right edge and the result is empty. A strip through
            // the middle touches neither side, so r stays equal to a.
            if (overlap.left == r.left)
                r.left = overlap.right;
            else if (overlap.right == r.right)
                r.right = overlap.left;
        } else if (overlap.left == r.left && overlap.right == r.right) {
            if (overlap.top == r.top)
                r.top = overlap.bottom;
            else if (overlap.bottom == r.bottom)
                r.bottom = overlap.top;
        }
    }
    if (IsRectEmpty(&r)) {
        *out = {};
        return FALSE;
    }
    *out = r;
    return TRUE;
}
