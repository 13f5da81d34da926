#include "platform/controls/progress_bar.h"

#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"

namespace vsd::controls {

ProgressBar::ProgressBar(HWND hwnd, const CREATESTRUCTW&)
    : hwnd_(hwnd), bar_color_(0xFFFFFFFF), background_color_(0xFFFFFFFF) {}

LRESULT ProgressBar::Changed(LRESULT answer) {
    Repaint(hwnd_);
    return answer;
}

LRESULT ProgressBar::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case PBM_SETRANGE:
            return Changed(static_cast<LRESULT>(model_.SetRange(
                LOWORD(static_cast<std::uintptr_t>(lparam)), HIWORD(static_cast<std::uintptr_t>(lparam)))));
        case PBM_SETRANGE32:
            return Changed(
                static_cast<LRESULT>(model_.SetRange(static_cast<int>(wparam), static_cast<int>(lparam))));
        case PBM_GETRANGE: {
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
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

}  // namespace vsd::controls
