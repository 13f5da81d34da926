/*
 * Holds the dialer's rules as plain calculations that call no window functions. The layout and
 * picture rules turn screen measures into rectangles and resource ids, and the outcome rule turns
 * a worker result into the window's next step. Only ProgressTracker keeps state between calls.
 */
#include "dialer/dialer_rules.h"

#include <algorithm>

namespace vsd::dialer {
namespace {

// The capacity counts the terminator, so 256 leaves 255 characters. It must be at least 1, since 0
// - 1 would wrap to a huge size.
WString Cut(WString text, std::size_t capacity) {
    if (text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

}  // namespace

// At 96 dpi, a client area of 240 by 320 with padding 26 gives left 12, top 320 - 80 - 26 = 214,
// right 228 and bottom 274.
RECT DialerLayout::TextRect(const RECT& client, int padding) const {
    RECT text{};
    text.left = client.left + ScaleX(12);
    text.top = client.bottom - ScaleY(80) - padding;
    text.right = client.right - ScaleX(12);
    text.bottom = text.top + ScaleY(60);
    return text;
}

RECT DialerLayout::ProgressRect(const RECT& client, int padding) const {
    RECT bar{};
    bar.left = client.left + ScaleX(10);
    bar.top = client.bottom - ScaleY(15) - padding;
    bar.right = bar.left + (client.right - ScaleX(20) - client.left);
    bar.bottom = bar.top + ProgressHeight();
    return bar;
}

PictureChoice ChoosePicture(int screen_width, int screen_height, bool dark) {
    const UINT light = screen_width < screen_height ? kPicturePortraitLight : kPictureLandscapeLight;
    if (!dark)
        return {light, std::nullopt};
    // Each dark picture's id is one above its light one: a portrait screen gives 106 with 105 as
    // the fallback.
    return {light + 1, light};
}

bool ProgressTracker::OnCaptureTick() {
    ++capture_ticks_;
    return capture_ticks_ <= kCaptureSteps;
}

ProgressTracker::PlayUpdate ProgressTracker::OnPlayProgress(WPARAM total, LPARAM done) {
    PlayUpdate update;
    // A report with done 0 opens a playback and sets its total. With total 80, done 40 moves the
    // bar to 40, while done 90 leaves both fields empty and the bar where it is.
    if (done == 0) {
        if (total != 0) {
            playback_total_ = static_cast<LPARAM>(total);
            update.range = static_cast<int>(total);
        }
        update.position = 0;
    } else if (done <= playback_total_) {
        update.position = static_cast<int>(done);
    }
    return update;
}

OutcomeDecision DecideOutcome(int result, bool aborted, bool device_locked) {
    switch (result) {
        case outcome::kNumberReady:
            return {OutcomeAction::kCloseSoon};
        case outcome::kNoTagTrained:
            return {device_locked ? OutcomeAction::kClose : OutcomeAction::kLaunchSettings};
        case outcome::kSimEntryNotFound:
        case outcome::kContactNumberNotFound:
            if (aborted || device_locked)
                return {OutcomeAction::kClose};
            return {OutcomeAction::kExplainAndClose,
                    result == outcome::kSimEntryNotFound ? u"NotFoundInPhoneBook" : u"PhoneNumberNotFound"};
        default:
            return {OutcomeAction::kClose};
    }
}

const WCHAR* NumberKindKey(std::uint32_t category) {
    static constexpr const WCHAR* kKeys[] = {u"Home", u"Mobile", u"Work",      u"Home2",  u"Work2",
                                             u"Car",  u"Radio",  u"Assistant", u"Company"};
    return category >= 1 && category <= 9 ? kKeys[category - 1] : u"";
}

WString SimDialText(WStringView dial_to, WStringView name, WStringView number) {
    WString text = Cut(WString(dial_to), kDisplayTextCapacity);
    text += u" ";
    text += name;
    text += u"\r\n";
    text += number;
    // The last cut works from the end, so an overlong name costs the number its digits first.
    return Cut(std::move(text), kDisplayTextCapacity);
}

WString ContactDialText(WStringView dial_to, WStringView name, WStringView kind_word, WStringView number) {
    WString text = Cut(WString(dial_to), kDisplayTextCapacity);
    text += u" ";
    text += name;
    text += u" - ";
    text += Cut(WString(kind_word), kNumberWordCapacity);
    text += u"\r\n";
    text += number;
    return Cut(std::move(text), kDisplayTextCapacity);
}

bool PhoneStatusIsBusy(DWORD status) {
    return (status & (0x20000u | 0x10000u | 0x20000000u)) != 0;
}

DWORD DisplayTimeMs(std::optional<long long> configured) {
    // The upper bound also keeps the cast to DWORD from losing bits.
    if (!configured || *configured <= 0 || *configured > 0x7FFFFFFF)
        return kDefaultDisplayTimeMs;
    return static_cast<DWORD>(*configured);
}

}  // namespace vsd::dialer
