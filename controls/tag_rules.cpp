/*
 * Decides what the voice tag screens show and allow, working only on its arguments and touching no
 * window. The recording tick count and the playback total live with the caller, who must carry
 * them from one message to the next and zero the tick count before a new recording.
 */
#include "controls/tag_rules.h"

#include <algorithm>

#include "common/owner_draw.h"
#include "contracts/engine_interface.h"

namespace vsd {

const WCHAR* TrainingMessageKey(HRESULT result) {
    switch (result) {
        case S_OK:
        case E_ABORT:
            return nullptr;
        case VTE_S_TOO_SIMILAR:
            return u"Msg7";
        case VTE_E_TOO_LONG:
            return u"Msg5";
        case VTE_E_NO_SPEECH:
            return u"Msg4";
        case VTE_E_INCONSISTENT:
            return u"Msg6";
        case E_OUTOFMEMORY:
            return u"Msg8";
        // Success codes not listed above, such as S_FALSE, land here too.
        default:
            return u"Msg1";
    }
}

const WCHAR* TrainingAdviceKey(HRESULT result) {
    switch (result) {
        case VTE_E_NO_SPEECH:  // nothing heard, or too short to be speech
            return u"RetryLouder";
        case VTE_E_TOO_LONG:  // too long, or the speech never ended (a noisy place)
            return u"RetryShorter";
        case VTE_E_INCONSISTENT:
            return u"RetrySameWay";
        case E_FAIL:  // the phone's engine: too short to build a template, or unclear
            return u"RetryLonger";
        default:
            return nullptr;
    }
}

CaptureTick OnCaptureTick(int& ticks) {
    ++ticks;
    // Equality makes the stop fire once: tick 50 gives step and stop, tick 51 gives neither.
    return {ticks <= kRecordingTicks, ticks == kRecordingTicks};
}

PlayProgress OnPlayProgress(int& total, WPARAM buffers, LPARAM played) {
    PlayProgress progress{};
    // With no buffers at all the other branch runs: position 0 equals buffers 0, so playback
    // completes at once.
    if (played == 0 && buffers != 0) {
        total = static_cast<int>(buffers);
        progress.set_range = true;
        progress.position = 0;
    } else {
        progress.position = static_cast<int>(std::min<LPARAM>(total, played));
    }
    // Compares the capped position, so a count past the end still completes: total 8 and played 12
    // give 8 == 8.
    progress.complete = static_cast<WPARAM>(progress.position) == buffers;
    return progress;
}

int KeptSelection(int old_mark, int count) {
    if (count <= 0)
        return -1;
    return old_mark < count ? std::max(old_mark, 0) : count - 1;
}

NumberButtons NumberButtonStates(bool valid_row, bool has_tag, OperationState state) {
    if (!valid_row)
        return {false, false, false, false, state == OperationState::kIdle};
    const bool idle = state == OperationState::kIdle;
    // Deleting is neither idle nor busy, so it turns off every control, stop included.
    const bool busy = state == OperationState::kPlaying || state == OperationState::kRecording;
    return {has_tag && idle, busy, idle, has_tag && idle, idle};
}

const WCHAR* NumberTypeLabelKey(int type) {
    static constexpr const WCHAR* kKeys[] = {u"Application", u"Home",    u"Mobile", u"Work",
                                             u"Home2",       u"Work2",   u"Car",    u"Radio",
                                             u"Assistant",   u"Company", nullptr,   u"SIM"};
    // The 12 is the table's length; a new type needs the table and the bound changed together,
    // here and in NumberTypeIcon.
    return type >= 0 && type < 12 ? kKeys[type] : nullptr;
}

int NumberTypeIcon(int type) {
    static constexpr int kIcons[] = {0, 115, 112, 113, 116, 114, 117, 118, 119, 120, 111, 121};
    return type >= 0 && type < 12 ? kIcons[type] : 0;
}

// Only sets marks and never clears them, so the rows should come in with has_tag false.
void MarkTaggedRows(std::span<NumberRow> rows, std::span<const TagPair> tags, std::uint32_t contact) {
    for (const TagPair& tag : tags) {
        if (tag.id != contact)
            continue;
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const NumberRow& r) {
            return static_cast<std::uint32_t>(r.type) == tag.category;
        });
        if (row != rows.end())
            row->has_tag = true;
    }
}

bool IsKeyboardMenuPoint(LPARAM point) {
    // The mask keeps the low 32 bits, so a sign-extended -1 and a zero-extended 0xFFFFFFFF both
    // match in a 64-bit LPARAM.
    return (static_cast<std::uintptr_t>(point) & 0xFFFFFFFF) == 0xFFFFFFFF;
}

int ContextMenuRow(int hit_row, bool from_keyboard, int selection_mark, int count) {
    if (hit_row >= 0 && hit_row < count)
        return hit_row;
    if (from_keyboard && selection_mark >= 0 && selection_mark < count)
        return selection_mark;
    return -1;
}

NumberDialogLayout LayOutNumberDialog(int width, int height, int dpi) {
    const auto s = [dpi](int v) { return ScaleToDpi(v, dpi); };
    // At 96 dpi the buttons need a height above 128 pixels: at 128, 128 - 96 = 32 is not more than
    // 32.
    const bool buttons = s(32) < height - s(96);
    NumberDialogLayout layout{};
    layout.name = {s(8), s(27), width - s(16), s(18)};
    // With buttons the list ends 50 units above the bottom, clear of the progress bar that starts
    // at 44; without them it runs down to 6.
    layout.list = {s(8), s(46), width - s(16), buttons ? height - s(96) : height - s(52)};
    layout.no_item = {s(16), s(52), width - s(32), s(18)};
    Place* row[] = {&layout.record, &layout.stop, &layout.play, &layout.remove};
    const int xs[] = {8, 52, 96, 140};
    for (int i = 0; i < 4; ++i)
        *row[i] = {s(xs[i]), height - s(27), s(35), s(21), buttons};
    layout.progress = {s(8), height - s(44), width - s(16), s(11), buttons};
    return layout;
}

}  // namespace vsd
