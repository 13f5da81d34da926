// The media player of the device and what other programs use of it: the player's core and controls, its
// event interface, the interface of its UI plug-ins, and the names by which programs find the player, its
// key map and its plug-ins.
//
// The player (\Windows\wmplayer.exe) loads every plug-in registered under kUIPluginsKey as {CLSID}: through
// COM, asks it for IWMPPluginUI and hands it the player's core with SetCore; background plug-ins
// (kPluginTypeBackground in "Capabilities") get no window of the player. Plug-ins subscribe to IWMPEvents
// through the core's IConnectionPointContainer. The broadcast kPluginAddRemoveMessage makes a running player
// reload its plug-ins.
//
// The core and the controls carry the operations the device's programs use; events come in the event
// interface's full slot order, and the player fires OpenStateChange, PlayStateChange, EndOfStream and
// CurrentItemChange (with no item object).
#pragma once

#include "platform/com/com.h"
#include "platform/com/connection_point.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

struct IDispatch;  // item and playlist objects: the device's player hands out none
struct VARIANT;    // plug-in properties: the device's player asks for none
using VARIANT_BOOL = SHORT;

// The play states of the player (get_playState, PlayStateChange).
enum WMPPlayState : LONG {
    wmppsUndefined = 0,
    wmppsStopped = 1,
    wmppsPaused = 2,
    wmppsPlaying = 3,
    wmppsScanForward = 4,
    wmppsScanReverse = 5,
    wmppsBuffering = 6,
    wmppsWaiting = 7,
    wmppsMediaEnded = 8,
    wmppsTransitioning = 9,
    wmppsReady = 10,
    wmppsReconnecting = 11,
};

// The open states of the player (OpenStateChange): the ones it passes through.
enum WMPOpenState : LONG {
    wmposUndefined = 0,
    wmposMediaChanging = 9,
    wmposMediaOpening = 12,
    wmposMediaOpen = 13,
};

constexpr IID IID_IWMPControls = {
    0x74C09E02, 0xF828, 0x11D2, {0xA7, 0x4B, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x6E}};
constexpr IID IID_IWMPCore = {0xD84CCA99, 0xCCE2, 0x11D2, {0x9E, 0xCC, 0x00, 0x00, 0xF8, 0x08, 0x59, 0x81}};
constexpr IID IID_IWMPEvents = {0x19A6627B, 0xDA9E, 0x47C1, {0xBB, 0x23, 0x00, 0xB5, 0xE6, 0x68, 0x23, 0x6A}};
constexpr IID IID_IWMPPluginUI = {
    0x4C5E8F9F, 0xAD3E, 0x4BF9, {0x97, 0x53, 0xFC, 0xD3, 0x0D, 0x6D, 0x38, 0xDD}};

struct IWMPControls : IUnknown {
    // Starts the current item, or continues it where it was paused; E_FAIL when there is nothing to play.
    virtual HRESULT play() = 0;
    // Stops and goes back to the start of the item.
    virtual HRESULT stop() = 0;
    // Pauses where it is; S_OK also when nothing plays.
    virtual HRESULT pause() = 0;

  protected:
    ~IWMPControls() = default;
};

struct IWMPCore : IUnknown {
    virtual HRESULT get_playState(WMPPlayState* state) = 0;
    virtual HRESULT get_controls(IWMPControls** controls) = 0;

  protected:
    ~IWMPCore() = default;
};

// The player's events, in the interface's slot order. Event methods return nothing.
struct IWMPEvents : IUnknown {
    virtual void OpenStateChange(LONG new_state) = 0;
    virtual void PlayStateChange(LONG new_state) = 0;
    virtual void AudioLanguageChange(LONG language_id) = 0;
    virtual void StatusChange() = 0;
    virtual void ScriptCommand(BSTR type, BSTR param) = 0;
    virtual void NewStream() = 0;
    virtual void Disconnect(LONG result) = 0;
    virtual void Buffering(VARIANT_BOOL start) = 0;
    virtual void Error() = 0;
    virtual void Warning(LONG warning_type, LONG param, BSTR description) = 0;
    virtual void EndOfStream(LONG result) = 0;
    virtual void PositionChange(double old_position, double new_position) = 0;
    virtual void MarkerHit(LONG marker) = 0;
    virtual void DurationUnitChange(LONG new_duration_unit) = 0;
    virtual void CdromMediaChange(LONG cdrom) = 0;
    virtual void PlaylistChange(IDispatch* playlist, LONG change) = 0;
    virtual void CurrentPlaylistChange(LONG change) = 0;
    virtual void CurrentPlaylistItemAvailable(BSTR item_name) = 0;
    virtual void MediaChange(IDispatch* item) = 0;
    virtual void CurrentMediaItemAvailable(BSTR item_name) = 0;
    virtual void CurrentItemChange(IDispatch* media) = 0;
    virtual void MediaCollectionChange() = 0;
    virtual void MediaCollectionAttributeStringAdded(BSTR attribute, BSTR value) = 0;
    virtual void MediaCollectionAttributeStringRemoved(BSTR attribute, BSTR value) = 0;
    virtual void MediaCollectionAttributeStringChanged(BSTR attribute, BSTR old_value, BSTR new_value) = 0;
    virtual void PlaylistCollectionChange() = 0;
    virtual void PlaylistCollectionPlaylistAdded(BSTR playlist) = 0;
    virtual void PlaylistCollectionPlaylistRemoved(BSTR playlist) = 0;
    virtual void PlaylistCollectionPlaylistSetAsDeleted(BSTR playlist, VARIANT_BOOL deleted) = 0;
    virtual void ModeChange(BSTR mode, VARIANT_BOOL new_value) = 0;
    virtual void MediaError(IDispatch* media) = 0;
    virtual void OpenPlaylistSwitch(IDispatch* item) = 0;
    virtual void DomainChange(BSTR domain) = 0;
    virtual void SwitchedToPlayerApplication() = 0;
    virtual void SwitchedToControl() = 0;
    virtual void PlayerDockedStateChange() = 0;
    virtual void PlayerReconnect() = 0;
    virtual void Click(SHORT button, SHORT shift_state, LONG x, LONG y) = 0;
    virtual void DoubleClick(SHORT button, SHORT shift_state, LONG x, LONG y) = 0;
    virtual void KeyDown(SHORT key_code, SHORT shift_state) = 0;
    virtual void KeyPress(SHORT key_ascii) = 0;
    virtual void KeyUp(SHORT key_code, SHORT shift_state) = 0;
    virtual void MouseDown(SHORT button, SHORT shift_state, LONG x, LONG y) = 0;
    virtual void MouseMove(SHORT button, SHORT shift_state, LONG x, LONG y) = 0;
    virtual void MouseUp(SHORT button, SHORT shift_state, LONG x, LONG y) = 0;

  protected:
    ~IWMPEvents() = default;
};

struct IWMPPluginUI : IUnknown {
    // The player's core, or null when the player lets go of the plug-in.
    virtual HRESULT SetCore(IWMPCore* core) = 0;
    virtual HRESULT Create(HWND parent, HWND* window) = 0;
    virtual HRESULT Destroy() = 0;
    virtual HRESULT DisplayPropertyPage(HWND parent) = 0;
    virtual HRESULT GetProperty(LPCWSTR name, VARIANT* property) = 0;
    virtual HRESULT SetProperty(LPCWSTR name, const VARIANT* property) = 0;
    virtual HRESULT TranslateAccelerator(LPMSG msg) = 0;

  protected:
    ~IWMPPluginUI() = default;
};

namespace vsd::media {

// The player's main window (its title and class).
inline constexpr LPCWSTR kPlayerWindowName = u"WMP for Mobile Devices";
inline constexpr LPCWSTR kPlayerProgram = u"\\Windows\\wmplayer.exe";
// HKEY_LOCAL_MACHINE: one subkey {CLSID} per UI plug-in, with "FriendlyName", "Description", "Capabilities".
inline constexpr LPCWSTR kUIPluginsKey = u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins";
inline constexpr LPCWSTR kCapabilitiesValue = u"Capabilities";
inline constexpr DWORD kPluginTypeMask = 0x0000000F;
inline constexpr DWORD kPluginTypeBackground = 0x00000001;
inline constexpr DWORD kPluginFlagHidden = 0x02000000;
// HKEY_CURRENT_USER: the keys the player maps to its commands, as DWORD virtual-key codes.
inline constexpr LPCWSTR kButtonMapKey = u"Software\\Microsoft\\MediaPlayer\\Preferences\\ButtonMap";
inline constexpr LPCWSTR kPlayPauseValue = u"PlayPause";
// The key mapped to play/pause, 0 when none.
inline DWORD PlayPauseKey() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kButtonMapKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key.get(), kPlayPauseValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    return value;
}
// Registered message broadcast when a plug-in was registered or unregistered.
inline constexpr LPCWSTR kPluginAddRemoveMessage = u"WMPlayer_PluginAddRemove";

}  // namespace vsd::media
