/*
 * Connects the progress bar messages to the model that does the arithmetic, and draws the result.
 * Handle passes range, position and step to the model and keeps the two colours itself; whatever
 * alters the picture goes through Changed, which requests a repaint and hands back the message's
 * answer. Paint then asks the model how many pixels to fill.
 */
#include "platform/controls/progress_bar.h"

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"

namespace vsd::controls {

// CLR_INVALID stands for "no colour chosen". Paint replaces it with the system colour each time it
// draws, so a later change of system colours is picked up.
ProgressBar::ProgressBar(HWND hwnd, const CREATESTRUCTW&)
    : hwnd_(hwnd), bar_color_(CLR_INVALID), background_color_(CLR_INVALID) {}

// The model call is this method's argument, so the new value is already stored when the repaint is
// requested.
LRESULT ProgressBar::Changed(LRESULT answer) {
    Repaint(hwnd_);
    return answer;
}

LRESULT ProgressBar::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case PBM_SETRANGE:
            // Both limits are unsigned 16-bit halves of lparam, so this message covers 0 to 65535;
            // negative or larger limits need PBM_SETRANGE32.
            return Changed(static_cast<LRESULT>(model_.SetRange(
                LOWORD(static_cast<std::uintptr_t>(lparam)), HIWORD(static_cast<std::uintptr_t>(lparam)))));
        case PBM_SETRANGE32:
            return Changed(
                static_cast<LRESULT>(model_.SetRange(static_cast<int>(wparam), static_cast<int>(lparam))));
        case PBM_GETRANGE: {
            // The structure is optional: with a null lparam only the return value, chosen by
            // wparam, carries a limit.
            if (auto* range = reinterpret_cast<PBRANGE*>(lparam)) {
                range->iLow = model_.low();
                range->iHigh = model_.high();
            }
            return wparam ? model_.low() : model_.high();
        }
        case PBM_SETPOS:
            return Changed(model_.SetPosition(static_cast<int>(wparam)));
        case PBM_DELTAPOS:
            return Changed(model_.DeltaPosition(static_cast<int>(wparam)));
        case PBM_SETSTEP:
            // The step does not affect what is drawn, so no repaint is requested.
            return model_.SetStep(static_cast<int>(wparam));
        case PBM_STEPIT:
            return Changed(model_.StepIt());
        case PBM_GETPOS:
            return model_.position();
        case PBM_SETBARCOLOR: {
            const DWORD previous = bar_color_;
            bar_color_ = static_cast<DWORD>(lparam);
            return Changed(static_cast<LRESULT>(previous));
        }
        case PBM_SETBKCOLOR: {
            const DWORD previous = background_color_;
            background_color_ = static_cast<DWORD>(lparam);
            return Changed(static_cast<LRESULT>(previous));
        }
        case kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

void ProgressBar::Paint(HDC dc) {
    RECT rect = ControlRect(hwnd_);
    rect = DrawBorder(hwnd_, dc, rect);
    const COLORREF background =
        background_color_ == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : background_color_;
    const COLORREF bar = bar_color_ == CLR_INVALID ? GetSysColor(COLOR_HIGHLIGHT) : bar_color_;
    const bool vertical = (GetWindowLongW(hwnd_, GWL_STYLE) & PBS_VERTICAL) != 0;
    const int length = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    const int filled = model_.Filled(length);
    RECT done = rect;
    RECT rest = rect;
    if (vertical) {
        // A vertical bar grows upwards from the bottom. The two rectangles share an edge without
        // overlapping: from 0 to 100 with 30 filled, the bar covers 70 to 100 and the background 0
        // to 70.
        done.top = rect.bottom - filled;
        rest.bottom = done.top;
    } else {
        done.right = rect.left + filled;
        rest.left = done.right;
    }
    const HBRUSH bar_brush = CreateSolidBrush(bar);
    const HBRUSH background_brush = CreateSolidBrush(background);
    FillRect(dc, &done, bar_brush);
    FillRect(dc, &rest, background_brush);
    // The brushes were created for this call, so they must be deleted here or each paint would
    // leak two GDI objects.
    DeleteObject(bar_brush);
    DeleteObject(background_brush);
}

}  // namespace vsd::controls
