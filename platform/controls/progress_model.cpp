/*
 * Holds a range, a position and a step, and keeps the position inside the range by passing each
 * new one through Clamp. Setters return the previous value, as the control's messages answer with
 * it.
 */
#include "platform/controls/progress_model.h"

#include <algorithm>

namespace vsd::controls {

namespace {

DWORD PackRange(int low, int high) {
    return (static_cast<DWORD>(low) & 0xFFFF) | ((static_cast<DWORD>(high) & 0xFFFF) << 16);
}

}  // namespace

int ProgressModel::Clamp(long long position) const {
    // The limits are sorted because SetRange accepts them in either order, while std::clamp needs
    // low before high.
    const long long lowest = std::min(low_, high_);
    const long long highest = std::max(low_, high_);
    return static_cast<int>(std::clamp(position, lowest, highest));
}

DWORD ProgressModel::SetRange(int low, int high) {
    const DWORD previous = PackRange(low_, high_);
    low_ = low;
    high_ = high;
    position_ = Clamp(position_);
    return previous;
}

int ProgressModel::SetPosition(int position) {
    const int previous = position_;
    position_ = Clamp(position);
    return previous;
}

int ProgressModel::DeltaPosition(int delta) {
    const int previous = position_;
    position_ = Clamp(static_cast<long long>(position_) + delta);
    return previous;
}

int ProgressModel::SetStep(int step) {
    const int previous = step_;
    step_ = step;
    return previous;
}

int ProgressModel::StepIt() {
    const int previous = position_;
    const long long span = static_cast<long long>(high_) - low_;
    long long next = static_cast<long long>(position_) + step_;
    // Passing an end wraps round and keeps the excess: in 0 to 100, position 95 with step 10 gives
    // 105 and so 5. Landing exactly on the limit does not wrap.
    if (span > 0 && next > high_)
        next = low_ + (next - low_) % span;
    else if (span > 0 && next < low_)
        next = high_ - (high_ - next) % span;
    position_ = Clamp(next);
    return previous;
}

int ProgressModel::Filled(int length) const {
    const long long span = static_cast<long long>(high_) - low_;
    // An empty or reversed range draws nothing, which also avoids dividing by zero.
    if (span <= 0 || length <= 0)
        return 0;
    const long long done = static_cast<long long>(position_) - low_;
    return static_cast<int>(std::clamp(done * length / span, 0LL, static_cast<long long>(length)));
}

}  // namespace vsd::controls
