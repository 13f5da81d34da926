// The dialer's decisions, apart from any window: where the prompt and the progress bar go, which background
// picture to draw, how the progress bar follows the engine, what each outcome of the recognition worker leads
// to, how the dial text is written, when the phone is busy and how long a message box stays up.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/geometry.h"
#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd::dialer {

// Sizes of the dialer's screen, given at 96 dpi and scaled to the device's horizontal and vertical dpi.
class DialerLayout {
  public:
    DialerLayout(int dpi_x, int dpi_y) : dpi_x_(dpi_x), dpi_y_(dpi_y) {}

    // (v * dpi + 48) / 96.
    static int Scale(int v, int dpi) { return (v * dpi + 48) / 96; }
    int ScaleX(int v) const { return Scale(v, dpi_x_); }
    int ScaleY(int v) const { return Scale(v, dpi_y_); }
    // (vertical dpi + 6) * 8 / 96.
    int ProgressHeight() const { return (dpi_y_ + 6) * 8 / 96; }
    // The room the Pocket PC's menu bar takes from the bottom at creation: s(26), else 0.
    int MenuPadding(bool pocket_pc) const { return pocket_pc ? ScaleY(26) : 0; }

    // Where the display text is drawn in the client area `client`, `padding` above its bottom.
    RECT TextRect(const RECT& client, int padding) const;
    // Where the progress bar goes.
    RECT ProgressRect(const RECT& client, int padding) const;

  private:
    int dpi_x_;
    int dpi_y_;
};

// The background pictures: resources of type "GIF" holding JPEGs.
inline constexpr UINT kPicturePortraitLight = 105;
inline constexpr UINT kPicturePortraitDark = 106;
inline constexpr UINT kPictureLandscapeLight = 107;
inline constexpr UINT kPictureLandscapeDark = 108;

// The picture for the screen's shape and look, and the one to try when the dark one cannot be loaded.
struct PictureChoice {
    UINT id;
    std::optional<UINT> fallback;
};
PictureChoice ChoosePicture(int screen_width, int screen_height, bool dark);

// The progress bar during listening and playback.
class ProgressTracker {
  public:
    static constexpr int kCaptureSteps = 50;

    // A captured block: true when the bar steps (up to the 50th).
    bool OnCaptureTick();
    // The playback's progress: what to do with the bar.
    struct PlayUpdate {
        std::optional<int> range;  // the new upper end of the range
        std::optional<int> position;
    };
    PlayUpdate OnPlayProgress(WPARAM total, LPARAM done);

    int capture_ticks() const { return capture_ticks_; }

  private:
    int capture_ticks_ = 0;
    LPARAM playback_total_ = 0;
};

// The recognition worker's outcomes (wParam of MSG_WORKER).
namespace outcome {
inline constexpr int kNumberReady = 1;
inline constexpr int kProgramStarted = 2;
inline constexpr int kNothing = 0;
inline constexpr int kSimEntryNotFound = -1;
inline constexpr int kContactNumberNotFound = -2;
inline constexpr int kNoTagTrained = -3;
}  // namespace outcome

// What the window does with an outcome.
enum class OutcomeAction {
    kCloseSoon,        // timer 3, then close; the close places the call
    kLaunchSettings,   // start the settings program, then close
    kExplainAndClose,  // show the message box with `message_key`, then close
    kClose,
};
struct OutcomeDecision {
    OutcomeAction action;
    const WCHAR* message_key = nullptr;  // for kExplainAndClose
};
OutcomeDecision DecideOutcome(int outcome, bool aborted, bool device_locked);

// The capacities of the dialer's texts, terminator included.
inline constexpr std::size_t kDisplayTextCapacity = 256;
inline constexpr std::size_t kTargetCapacity = 128;
inline constexpr std::size_t kNumberWordCapacity = 64;

// Categories of voice tags.
inline constexpr std::uint32_t kCategoryProgram = 0;
inline constexpr std::uint32_t kCategoryNoLabel = 10;
inline constexpr std::uint32_t kCategorySim = 11;

// The text key of the word naming a contact's number kind (1 "Home" to 9 "Company"); empty for 10 and for
// anything else.
const WCHAR* NumberKindKey(std::uint32_t category);

// "DialTo name" CR LF "number" for a SIM entry; "DialTo name - kind" CR LF "number" for a contact (the kind
// word cut to 63 characters). Cut to the display text's capacity.
WString SimDialText(WStringView dial_to, WStringView name, WStringView number);
WString ContactDialText(WStringView dial_to, WStringView name, WStringView kind_word, WStringView number);

// "Status" of HKLM\System\State\Phone: busy with a call when any of 0x20000, 0x10000 or 0x20000000 is set.
bool PhoneStatusIsBusy(DWORD status);

// How long the dialer's message boxes stay up: "DialogDisplayTime" when it is above 0, else 3000 ms.
inline constexpr DWORD kDefaultDisplayTimeMs = 3000;
DWORD DisplayTimeMs(std::optional<long long> configured);

}  // namespace vsd::dialer
