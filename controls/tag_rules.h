// The decisions every voice tag screen shares, apart from any window: the state of an operation, which
// message a training result shows, the progress of a recording and of a playback, the buttons, the kept
// selection, and the rows of one contact's numbers with their tag marks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

enum class OperationState : std::int32_t { kIdle = 0, kPlaying = 1, kDeleting = 2, kRecording = 3 };

// The text key of the message a training result shows; null for success and for a stop (no message).
const WCHAR* TrainingMessageKey(HRESULT result);
// The text key of the advice shown below that message when the owner's speaking can make the next try
// succeed (nothing heard, too long, too short to learn, two different utterances); null otherwise.
const WCHAR* TrainingAdviceKey(HRESULT result);

// A recording lasts at most this many capture ticks (80 ms each), both utterances together.
inline constexpr int kRecordingTicks = 50;
struct CaptureTick {
    bool step;  // the progress bar steps once
    bool stop;  // the limit is reached: stop the recording
};
// One MSG_CAPTURE_TICK; `ticks` counts them for the running recording.
CaptureTick OnCaptureTick(int& ticks);

struct PlayProgress {
    bool set_range;  // the bar's range becomes 0..total
    int position;
    bool complete;  // the last buffer has played: stop and go back to idle
};
// One MSG_PLAY_PROGRESS (wParam total buffers, lParam buffers played; 0 at the start); `total` is kept.
PlayProgress OnPlayProgress(int& total, WPARAM buffers, LPARAM played);

// The row to select after a list changed: the old selection mark where it still exists, else the last row;
// -1 without rows.
int KeptSelection(int old_mark, int count);

struct NumberButtons {
    bool play;
    bool stop;
    bool record;
    bool remove;
    bool list;
};
NumberButtons NumberButtonStates(bool valid_row, bool has_tag, OperationState state);

// Number types (tag categories) and what the screens show for them.
inline constexpr int kTypeProgram = 0;
inline constexpr int kTypeNoLabel = 10;
inline constexpr int kTypeSim = 11;
inline constexpr int kTagMarkIcon = 111;  // also the icon of a number without a label
inline constexpr int kFirstTypeIcon = 111;
inline constexpr int kLastTypeIcon = 121;
// The label's text key (null for no label) and the icon id (0 for none) of a type.
const WCHAR* NumberTypeLabelKey(int type);
int NumberTypeIcon(int type);
// The ten labelled types whose texts size the label column: Home ... SIM.
inline constexpr int kLabelledTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11};

// One row of a contact's numbers.
inline constexpr int kMaxNumberRows = 20;
inline constexpr int kNumberCapacity = 64;  // 63 characters and the terminator
struct NumberRow {
    std::int32_t type = 0;
    bool has_tag = false;
    WString number;
};
struct TagPair {
    std::uint32_t category;
    std::uint32_t id;
};
// Marks, for every stored tag of the contact, the first row of that type.
void MarkTaggedRows(std::span<NumberRow> rows, std::span<const TagPair> tags, std::uint32_t contact);

// Where a context menu opens: at the tapped row, or for the keyboard (both coordinates 0xFFFF) at the
// selection mark; -1 when there is no menu.
bool IsKeyboardMenuPoint(LPARAM point);
int ContextMenuRow(int hit_row, bool from_keyboard, int selection_mark, int count);

// A control's place in pixels: x, y, width, height; `shown` false hides it.
struct Place {
    int x, y, width, height;
    bool shown = true;
};
// The number dialog's controls for a client area of `width` x `height` pixels on a screen of `dpi`.
struct NumberDialogLayout {
    Place name, list, no_item, record, stop, play, remove, progress;
};
NumberDialogLayout LayOutNumberDialog(int width, int height, int dpi);

}  // namespace vsd
