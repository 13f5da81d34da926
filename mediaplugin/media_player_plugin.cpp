/*
 * Pauses and resumes the media player on behalf of voice dialing. Commands reach OnCommand through
 * the hidden window's procedure, and play state changes arrive from the player through the
 * connection made in SetCore. Both feed voice_, whose current state decides whether PausePlayer
 * and ResumePlayer have anything to do. Each first presses the player's play/pause key and falls
 * back to the controls of core_, which can be asked for as long as SetCore has given a player.
 * CreateWindowForObject has to succeed before commands can arrive.
 */
#include "mediaplugin/media_player_plugin.h"

#include <utility>

#include "contracts/suite_names.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

constexpr DWORD kKeyTimeoutMs = 5000;
// Five polls have four pauses between them, so one Poll sleeps 4 * 200 = 800 ms at most, besides
// the time the queries take.
constexpr int kPolls = 5;
constexpr DWORD kPollIntervalMs = 200;
constexpr LPARAM kKeyDownBits = 1;
// A key-up as Windows reports it: repeat count 1, with bit 30 (the key was down) and bit 31 (it is
// being released) set.
constexpr LPARAM kKeyUpBits = static_cast<LPARAM>(0xC0000001u);

LRESULT PluginWindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The pointer is null until CreateWindowForObject stores it and again once the destructor
    // clears it, so messages sent while the window is made or destroyed go to DefWindowProcW
    // alone.
    auto* plugin = reinterpret_cast<MediaPlayerPlugin*>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
    if (plugin != nullptr && message == WM_COMMAND)
        plugin->OnCommand(wparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

MediaPlayerPlugin::MediaPlayerPlugin() {
    ModuleAddRef();
}

MediaPlayerPlugin::~MediaPlayerPlugin() {
    ReleaseCore();
    if (window_ != nullptr) {
        // Cleared before DestroyWindow, whose messages still run through the window procedure and
        // must not find an object that is being destroyed.
        SetWindowLongPtrW(window_, GWL_USERDATA, 0);
        DestroyWindow(window_);
        UnregisterClassW(kPluginWindowClass, nullptr);
    }
    ModuleRelease();
}

bool MediaPlayerPlugin::CreateWindowForObject() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PluginWindowProcedure;
    wc.lpszClassName = kPluginWindowClass;
    RegisterClassW(&wc);  // already registered by another object of this process: that class serves
    window_ = CreateWindowExW(0, kPluginWindowClass, u"", WS_CAPTION, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr);
    if (window_ == nullptr)
        return false;
    // On the failure path above window_ stays null, which tells the destructor that there is no
    // window to take down.
    SetWindowLongPtrW(window_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

HRESULT MediaPlayerPlugin::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Both base interfaces derive from IUnknown, so the cast has to name one. Answering IUnknown
    // through the same base each time keeps the pointer equal, as COM's identity rule demands.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWMPPluginUI))
        *object = static_cast<IWMPPluginUI*>(this);
    else if (IsEqualIID(iid, IID_IWMPEvents))
        *object = static_cast<IWMPEvents*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG MediaPlayerPlugin::AddRef() {
    return ++references_;
}

ULONG MediaPlayerPlugin::Release() {
    // The result is kept in a local because references_ is gone after the delete.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

void MediaPlayerPlugin::ReleaseCore() {
    if (!core_)
        return;
    // By COM's rules an advised connection point holds a reference to its sink, so Unadvise has to
    // come before the pointers are dropped. A null connection_point_ means that no Advise
    // succeeded.
    if (connection_point_) {
        connection_point_->Unadvise(cookie_);
        connection_point_.Reset();
        cookie_ = 0;
    }
    core_.Reset();
}

HRESULT MediaPlayerPlugin::SetCore(IWMPCore* core) {
    ReleaseCore();
    if (core == nullptr)
        return S_OK;
    // The ComPtr takes over a reference instead of adding one, so the borrowed pointer needs its
    // own first.
    core->AddRef();
    core_ = ComPtr<IWMPCore>(core);
    ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(core_->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) && container) {
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IWMPEvents, point.Put())) && point) {
            DWORD cookie = 0;
            // Connection and cookie are stored together once Advise succeeds. Without events
            // SetCore still returns S_OK, and QueryPlayState keeps working through core_.
            if (SUCCEEDED(point->Advise(static_cast<IWMPEvents*>(this), &cookie))) {
                connection_point_ = std::move(point);
                cookie_ = cookie;
            }
        }
    }
    return S_OK;
}

void MediaPlayerPlugin::PlayStateChange(LONG new_state) {
    // Pauses without waiting, since Poll would sleep inside the player's event call.
    if (voice_.Change(new_state, GetTickCount()))
        PausePlayer(false);
}

void MediaPlayerPlugin::OnCommand(WPARAM command) {
    switch (command) {
        case kPluginResume:
            ResumePlayer();
            break;
        case kPluginPause:
            PausePlayer(true);
            break;
        case kPluginVoiceDialStart:
            voice_.Start(GetTickCount(), [this] { return QueryPlayState(); });
            PausePlayer(true);
            break;
        case kPluginVoiceDialEnd:
            if (voice_.End())
                ResumePlayer();
            break;
        default:
            break;
    }
}

PlayStateCode MediaPlayerPlugin::QueryPlayState() const {
    // PLAYSTATE_NONE also stands for a player that cannot be asked. PausePlayer's poll accepts it
    // as not playing; ResumePlayer's poll does not accept it as playing.
    if (!core_)
        return PLAYSTATE_NONE;
    WMPPlayState state = wmppsUndefined;
    if (FAILED(core_->get_playState(&state)))
        return PLAYSTATE_NONE;
    return PlayStateFromPlayer(state);
}

bool MediaPlayerPlugin::PressPlayPause() const {
    const DWORD key = media::PlayPauseKey();
    if (key == 0)
        return false;
    HWND player = FindWindowW(nullptr, media::kPlayerWindowName);
    if (player == nullptr)
        return false;
    // Each message may take up to 5 seconds, 10 for the pair. The results are ignored: true means
    // that the key was sent, and callers check the play state themselves.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(player, WM_KEYDOWN, key, kKeyDownBits, 0, kKeyTimeoutMs, &result);
    SendMessageTimeoutW(player, WM_KEYUP, key, kKeyUpBits, 0, kKeyTimeoutMs, &result);
    return true;
}

template <class Done>
bool MediaPlayerPlugin::Poll(Done done) const {
    for (int poll = 0; poll < kPolls; ++poll) {
        if (done(QueryPlayState()))
            return true;
        if (poll + 1 < kPolls)
            Sleep(kPollIntervalMs);
    }
    return false;
}

template <class Call>
bool MediaPlayerPlugin::WithControls(Call call) const {
    if (!core_)
        return false;
    ComPtr<IWMPControls> controls;
    if (FAILED(core_->get_controls(controls.Put())) || !controls)
        return false;
    call(*controls.get());
    return true;
}

bool MediaPlayerPlugin::PausePlayer(bool wait) {
    // The key toggles, so pressing it while nothing plays could start the player instead.
    if (voice_.current() != PLAYSTATE_PLAYING)
        return true;
    const auto not_playing = [](PlayStateCode state) { return state != PLAYSTATE_PLAYING; };
    if (PressPlayPause()) {
        if (!wait)
            return true;
        // A state event may already have updated voice_ while the key messages were handled, which
        // saves the polling.
        if (voice_.current() != PLAYSTATE_PLAYING || Poll(not_playing))
            return true;
    }
    if (!core_)
        return false;
    // With wait set, pause() gets a second try if the first 800 ms of polling still show the
    // player playing. Without it, the first call that reaches the controls is enough.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!WithControls([](IWMPControls& controls) { controls.pause(); }))
            return false;
        if (!wait || Poll(not_playing))
            return true;
    }
    return false;
}

bool MediaPlayerPlugin::ResumePlayer() {
    if (voice_.current() == PLAYSTATE_PLAYING)
        return true;
    const auto playing = [](PlayStateCode state) { return state == PLAYSTATE_PLAYING; };
    // If the key was sent but no poll saw the player playing, play() is tried next. Unlike the key
    // it does not toggle, so it cannot pause a player that started late.
    if (PressPlayPause() && Poll(playing))
        return true;
    if (!WithControls([](IWMPControls& controls) { controls.play(); }))
        return false;
    return Poll(playing);
}

}  // namespace vsd
