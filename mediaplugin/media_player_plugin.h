// The media player plug-in object: a hidden background UI plug-in of the player that follows its play state
// through IWMPEvents and owns the invisible window "Ostrel Plugin", through which the voice dialer pauses the
// player when voice dialing starts and resumes it afterwards, only if it was playing.
#pragma once

#include <atomic>

#include "common/com_ptr.h"
#include "mediaplugin/play_state.h"
#include "platform/media/media_player.h"

namespace vsd {

// Commands of the plug-in's window (WM_COMMAND wParam).
inline constexpr WPARAM kPluginResume = 101;
inline constexpr WPARAM kPluginPause = 103;

// The library's count of live objects, class factories and server locks.
void ModuleAddRef();
void ModuleRelease();

class MediaPlayerPlugin final : public IWMPEvents, public IWMPPluginUI {
  public:
    MediaPlayerPlugin();
    // Makes the window; false with the last error set when it cannot.
    bool CreateWindowForObject();

    // IUnknown (for both interfaces): IUnknown and IWMPPluginUI answer the plug-in interface.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IWMPEvents: all but PlayStateChange return at once.
    void OpenStateChange(LONG) override {}
    void PlayStateChange(LONG new_state) override;
    void AudioLanguageChange(LONG) override {}
    void StatusChange() override {}
    void ScriptCommand(BSTR, BSTR) override {}
    void NewStream() override {}
    void Disconnect(LONG) override {}
    void Buffering(VARIANT_BOOL) override {}
    void Error() override {}
    void Warning(LONG, LONG, BSTR) override {}
    void EndOfStream(LONG) override {}
    void PositionChange(double, double) override {}
    void MarkerHit(LONG) override {}
    void DurationUnitChange(LONG) override {}
    void CdromMediaChange(LONG) override {}
    void PlaylistChange(IDispatch*, LONG) override {}
    void CurrentPlaylistChange(LONG) override {}
    void CurrentPlaylistItemAvailable(BSTR) override {}
    void MediaChange(IDispatch*) override {}
    void CurrentMediaItemAvailable(BSTR) override {}
    void CurrentItemChange(IDispatch*) override {}
    void MediaCollectionChange() override {}
    void MediaCollectionAttributeStringAdded(BSTR, BSTR) override {}
    void MediaCollectionAttributeStringRemoved(BSTR, BSTR) override {}
    void MediaCollectionAttributeStringChanged(BSTR, BSTR, BSTR) override {}
    void PlaylistCollectionChange() override {}
    void PlaylistCollectionPlaylistAdded(BSTR) override {}
    void PlaylistCollectionPlaylistRemoved(BSTR) override {}
    void PlaylistCollectionPlaylistSetAsDeleted(BSTR, VARIANT_BOOL) override {}
    void ModeChange(BSTR, VARIANT_BOOL) override {}
    void MediaError(IDispatch*) override {}
    void OpenPlaylistSwitch(IDispatch*) override {}
    void DomainChange(BSTR) override {}
    void SwitchedToPlayerApplication() override {}
    void SwitchedToControl() override {}
    void PlayerDockedStateChange() override {}
    void PlayerReconnect() override {}
    void Click(SHORT, SHORT, LONG, LONG) override {}
    void DoubleClick(SHORT, SHORT, LONG, LONG) override {}
    void KeyDown(SHORT, SHORT) override {}
    void KeyPress(SHORT) override {}
    void KeyUp(SHORT, SHORT) override {}
    void MouseDown(SHORT, SHORT, LONG, LONG) override {}
    void MouseMove(SHORT, SHORT, LONG, LONG) override {}
    void MouseUp(SHORT, SHORT, LONG, LONG) override {}

    // The object's own operation after the event interface's slots.
    virtual ~MediaPlayerPlugin();

    // IWMPPluginUI
    HRESULT SetCore(IWMPCore* core) override;
    HRESULT Create(HWND, HWND*) override { return E_NOTIMPL; }
    HRESULT Destroy() override { return S_OK; }
    HRESULT DisplayPropertyPage(HWND) override { return E_NOTIMPL; }
    HRESULT GetProperty(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetProperty(LPCWSTR, const VARIANT*) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(LPMSG) override { return S_FALSE; }

    // The window's commands.
    void OnCommand(WPARAM command);
    bool PausePlayer(bool wait);
    bool ResumePlayer();
    PlayStateCode QueryPlayState() const;

    const VoiceDialingState& voice_dialing() const { return voice_; }

  private:
    void ReleaseCore();
    // Presses the player's play/pause key; false when it has none mapped or the player's window is missing.
    bool PressPlayPause() const;
    // Asks QueryPlayState up to 5 times, 200 ms apart, until it gives a state `done` accepts.
    template <class Done>
    bool Poll(Done done) const;
    // Calls `call` on the player's controls; false without them.
    template <class Call>
    bool WithControls(Call call) const;

    std::atomic<ULONG> references_{1};
    ComPtr<IWMPCore> core_;
    ComPtr<IConnectionPoint> connection_point_;
    DWORD cookie_ = 0;
    HWND window_ = nullptr;
    VoiceDialingState voice_;
};

}  // namespace vsd
