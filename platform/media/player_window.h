// The media player's window "WMP for Mobile Devices": the item playing with its state and time, the audio
// files of its folder, and the play, pause and stop buttons. It owns the player's core and the background
// plug-ins, and takes commands from the screen, from its mapped keys (the "PlayPause" key of its button map)
// and from the core's controls.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/audio_file.h"
#include "platform/media/playback.h"
#include "platform/media/player_core.h"
#include "platform/media/plugin_host.h"

namespace vsd::media {

// WM_COMMAND identifiers of the player's buttons; other programs may post them too.
inline constexpr WPARAM kPlayButton = 1;
inline constexpr WPARAM kPauseButton = 2;
inline constexpr WPARAM kStopButton = 3;

class PlayerWindow final : public PlayerCommands {
  public:
    // The audio files of `folder` make the list; `first` (a device path, may be empty) is opened first and,
    // when `play`, started.
    PlayerWindow(WString folder, WString first, bool play);
    ~PlayerWindow();
    PlayerWindow(const PlayerWindow&) = delete;
    PlayerWindow& operator=(const PlayerWindow&) = delete;

    // Registers the class and makes the window; false when it cannot.
    bool Create();
    HWND hwnd() const { return hwnd_; }

    WMPPlayState PlayState() const override { return state_; }
    HRESULT Command(PlayerCommand command) override;

  private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

    void OnCreate();
    void OnPaint();
    void OnTap(POINT at);
    bool OnKey(WPARAM key);
    void OnCommand(WPARAM id);
    void OnRefill();
    void OnTimer();
    void OnDestroy();

    bool OpenItem(std::size_t index);
    void SetState(WMPPlayState state);
    void Invalidate();

    WString folder_;
    WString first_;
    bool play_first_;
    HWND hwnd_ = nullptr;
    UINT plugin_message_ = 0;
    std::vector<WString> items_;  // device paths
    std::size_t current_ = 0;
    std::unique_ptr<AudioFile> file_;
    WString problem_;                     // why the current item does not play
    std::unique_ptr<Playback> playback_;  // made with the window, which hears its buffers played
    WMPPlayState state_ = wmppsUndefined;
    ComPtr<PlayerCore> core_;  // the window's reference
    std::unique_ptr<PluginHost> plugins_;
};

}  // namespace vsd::media
