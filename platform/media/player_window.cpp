/*
 * Runs the player's window: it lists a folder's audio files, opens one at a time and drives its
 * playback from taps, keys, button commands and plug-in calls. These meet in Command, which asks
 * NextStep what to do, works the playback and the timer, and reports the new state through
 * SetState to the screen and the event sinks. Played buffers come back as kRefillMessage, and the
 * end of the last one turns into the kEnded command. WM_CREATE makes playback, core and plug-ins
 * before it opens the first item, since opening and playing use them.
 */
#include "platform/media/player_window.h"

#include <algorithm>
#include <cstdio>

#include "platform/fs/files.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/registry/registry.h"
#include "platform/window/paint.h"

namespace vsd::media {
namespace {

constexpr UINT kRefillMessage = WM_APP + 1;
constexpr UINT_PTR kClockTimer = 1;
constexpr UINT kClockMilliseconds = 500;

// Why a playback did not start, for the screen.
LPCWSTR StartProblem(MMRESULT result) {
    switch (result) {
        case MMSYSERR_ALLOCATED:
            return u"The sound device is busy";
        case MMSYSERR_NODRIVER:
            return u"No sound device";
        case WAVERR_BADFORMAT:
            return u"The sound device cannot play this format";
        // Also reached with the MMSYSERR_ERROR that Command uses when the file cannot be rewound.
        default:
            return u"The file cannot be played now";
    }
}

// Sizes at 96 dpi.
constexpr int kItemBand = 70;  // the item playing: name, state and time, progress bar
constexpr int kRowHeight = 20;
constexpr int kButtonBand = 44;
constexpr int kPluginBand = 18;

// Decides only what the folder list shows; a file named at the start is opened whatever its
// extension, and AudioFile::Open judges it by its content.
constexpr LPCWSTR kAudioExtensions[] = {u".wav", u".mp3", u".flac", u".ogg", u".oga", u".aiff", u".aif",
                                        u".au",  u".mp2", u".opus", u".caf", u".w64", u".snd"};

using gdi::Scale;

// Compares the end of the name without regard to case, so "SONG.MP3" passes; a name that is
// nothing but an extension, such as ".mp3", does not.
bool IsAudioName(WStringView name) {
    return std::ranges::any_of(kAudioExtensions, [&](LPCWSTR extension) {
        const WStringView ext(extension);
        return name.size() > ext.size() && CompareNoCase(name.substr(name.size() - ext.size()), ext) == 0;
    });
}

// Lists full paths from the folder itself, not its subfolders; a folder that cannot be searched
// gives an empty list. All paths share the folder, so sorting them sorts by file name.
std::vector<WString> ListAudioFiles(const WString& folder) {
    std::vector<WString> files;
    WIN32_FIND_DATAW found{};
    const WString pattern = folder + u"\\*";
    const UniqueSearchHandle search(FindFirstFileW(pattern.c_str(), &found));
    if (!search)
        return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsAudioName(found.cFileName))
            files.push_back(folder + u"\\" + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    std::ranges::sort(files, [](const WString& a, const WString& b) { return CompareNoCase(a, b) < 0; });
    return files;
}

WString BaseName(const WString& path) {
    const auto slash = path.find_last_of(u'\\');
    return slash == WString::npos ? path : path.substr(slash + 1);
}

// Drops the fraction and does not split off hours: 125.9 seconds give "2:05", 3600 give "60:00".
WString TimeText(double seconds) {
    const auto whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return FromUtf8(text);
}

LPCWSTR StateText(WMPPlayState state) {
    switch (state) {
        case wmppsPlaying:
            return u"Playing";
        case wmppsPaused:
            return u"Paused";
        case wmppsStopped:
            return u"Stopped";
        default:
            return u"No media";
    }
}

// Splits the client area from both ends: the item band at the top, the plug-in line and the
// buttons at the bottom, and the list in what is left. Painting, taps and the timer each build it
// from the current client size, so that a tap hits what was drawn.
struct Layout {
    RECT item, list, buttons[3], plugins;

    explicit Layout(const RECT& client) {
        const int width = client.right;
        item = {0, 0, width, Scale(kItemBand)};
        plugins = {0, client.bottom - Scale(kPluginBand), width, client.bottom};
        const int buttons_top = plugins.top - Scale(kButtonBand);
        list = {0, item.bottom, width, buttons_top};
        // Three buttons and four gaps fill the width: 240 pixels with a gap of 6 give buttons of
        // 72 at 6, 84 and 162, the last ending at 234.
        const int gap = Scale(6), each = (width - 4 * gap) / 3;
        for (int i = 0; i < 3; ++i) {
            const int left = gap + i * (each + gap);
            buttons[i] = {left, buttons_top + Scale(6), left + each, plugins.top - Scale(6)};
        }
    }
    // The list row at a point, or -1.
    int RowAt(POINT at) const {
        if (at.y < list.top || at.y >= list.bottom)
            return -1;
        // The row may lie past the last item, so the caller checks it against the list. With the
        // list at 70 and rows of 20, y = 115 gives row 2.
        return (at.y - list.top) / Scale(kRowHeight);
    }
};

// The same index stands for the same button in these two arrays, in Layout::buttons and in the
// pressed states of OnPaint; change their order together.
constexpr LPCWSTR kButtonTexts[] = {u"Play", u"Pause", u"Stop"};
constexpr WPARAM kButtonIds[] = {kPlayButton, kPauseButton, kStopButton};

}  // namespace

PlayerWindow::PlayerWindow(WString folder, WString first, bool play)
    : folder_(std::move(folder)), first_(std::move(first)), play_first_(play) {}

// Plug-ins may still hold the core after this, so it is cut off from the window that is going
// away. There is no core when the window never got as far as WM_CREATE.
PlayerWindow::~PlayerWindow() {
    plugins_.reset();
    if (core_)
        core_->Detach();
}

// WM_CREATE is handled inside CreateWindowExW, so the list is read and a first file may already be
// playing when this returns. The object travels to Procedure as the creation parameter.
bool PlayerWindow::Create() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Procedure;
    wc.lpszClassName = kPlayerWindowName;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, kPlayerWindowName, kPlayerWindowName, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
    return hwnd_ != nullptr;
}

LRESULT PlayerWindow::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<PlayerWindow*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Set here because OnCreate needs the handle before CreateWindowExW has returned it.
        self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<PlayerWindow*>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
    // Messages sent ahead of WM_CREATE find no object yet and get the default handling.
    if (self == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->Handle(message, wparam, lparam);
}

LRESULT PlayerWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_LBUTTONDOWN:
            // The coordinates are signed 16-bit halves: without the cast to SHORT, -1 would arrive
            // as 65535.
            OnTap(POINT{static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam))),
                        static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lparam)))});
            return 0;
        case WM_KEYDOWN:
            if (OnKey(wparam))
                return 0;
            break;
        case WM_COMMAND:
            OnCommand(wparam);
            return 0;
        case WM_TIMER:
            if (wparam == kClockTimer) {
                OnTimer();
                return 0;
            }
            break;
        case kRefillMessage:
            OnRefill();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            // The registered number is known only at run time and so cannot be a case label. 0 is
            // what a failed registration returns, and must not match a WM_NULL message.
            if (message != 0 && message == plugin_message_) {
                plugins_->Load();
                Invalidate();
                return 0;
            }
            break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void PlayerWindow::OnCreate() {
    playback_ = std::make_unique<Playback>(hwnd_, kRefillMessage);
    items_ = ListAudioFiles(folder_);
    // A named file that is already in the list is only selected there; any other is put in front
    // of the list as item 0, so it can be shown and reached like the rest.
    if (!first_.empty()) {
        const auto found = std::ranges::find_if(
            items_, [&](const WString& item) { return CompareNoCase(item, first_) == 0; });
        if (found == items_.end()) {
            items_.insert(items_.begin(), first_);
            current_ = 0;
        } else {
            current_ = static_cast<std::size_t>(found - items_.begin());
        }
    }
    core_ = ComPtr<PlayerCore>(new PlayerCore(this));
    plugins_ = std::make_unique<PluginHost>(core_.get());
    plugin_message_ = RegisterWindowMessageW(kPluginAddRemoveMessage);
    // Loaded before the first item is opened, so that sinks advised during loading hear its events
    // too.
    plugins_->Load();
    if (!items_.empty() && OpenItem(current_) && play_first_)
        Command(PlayerCommand::kPlay);
}

void PlayerWindow::OnDestroy() {
    KillTimer(hwnd_, kClockTimer);
    // Stops the playback directly rather than through Command, so no state change is fired while
    // the window goes.
    playback_->Stop();
    plugins_->Unload();
    PostQuitMessage(0);
}

// `index` must be within items_. The selection moves even when the file cannot be opened: problem_
// then says why on the screen, and the state becomes wmppsUndefined, in which play fails.
bool PlayerWindow::OpenItem(std::size_t index) {
    // The playback reads through a pointer to *file_, so it has to stop before file_ is replaced.
    if (state_ != wmppsUndefined)
        Command(PlayerCommand::kStop);
    current_ = index;
    AudioFileError error = AudioFileError::kNone;
    file_ = AudioFile::Open(items_[index].c_str(), &error);
    switch (error) {
        case AudioFileError::kNone:
            problem_.clear();
            break;
        case AudioFileError::kNotFound:
            problem_ = u"File not found";
            break;
        case AudioFileError::kNotAudio:
            problem_ = u"Not a sound file it can play";
            break;
        case AudioFileError::kUnsupported:
            problem_ = u"Sample rate not supported";
            break;
    }
    core_->Fire([](IWMPEvents& sink) { sink.CurrentItemChange(nullptr); });
    if (!file_) {
        SetState(wmppsUndefined);
        Invalidate();
        return false;
    }
    core_->Fire([](IWMPEvents& sink) { sink.OpenStateChange(wmposMediaOpen); });
    // Fires PlayStateChange only when no item was open before; otherwise the stop above has
    // already brought the state to stopped.
    SetState(wmppsStopped);
    Invalidate();
    return true;
}

// Carries out the step NextStep chose and only then takes over its state, so a start that fails
// leaves the state as it was.
HRESULT PlayerWindow::Command(PlayerCommand command) {
    const PlayerStep step = NextStep(state_, command);
    switch (step.action) {
        case PlayerAction::kNone:
            // With no item open, only an explicit play is an error; the play/pause key, pause and
            // stop answer S_OK.
            return state_ == wmppsUndefined && command == PlayerCommand::kPlay ? E_FAIL : S_OK;
        case PlayerAction::kStart: {
            // Playback::Start plays from where the file is read, so a start from stopped needs the
            // rewind first. file_ is set here, because NextStep gives kStart only when an item is
            // open.
            const MMRESULT opened = file_->Rewind() ? playback_->Start(*file_) : MMSYSERR_ERROR;
            if (opened != MMSYSERR_NOERROR) {
                problem_ = StartProblem(opened);
                Invalidate();
                return E_FAIL;
            }
        }
            problem_.clear();
            // The timer runs on through a pause, until the stop action or the end of the window
            // kills it.
            SetTimer(hwnd_, kClockTimer, kClockMilliseconds, nullptr);
            break;
        case PlayerAction::kResume:
            playback_->Resume();
            break;
        case PlayerAction::kPause:
            playback_->Pause();
            break;
        case PlayerAction::kStop:
            playback_->Stop();
            KillTimer(hwnd_, kClockTimer);
            break;
    }
    // The device is closed by now. Sinks hear EndOfStream, then PlayStateChange with
    // wmppsMediaEnded and then with wmppsStopped, which is the state that stays.
    if (command == PlayerCommand::kEnded) {
        core_->Fire([](IWMPEvents& sink) { sink.EndOfStream(0); });
        SetState(wmppsMediaEnded);
    }
    SetState(step.state);
    return S_OK;
}

// Sinks hear only real changes, and state_ is set before they are called, so the new state already
// holds while they run.
void PlayerWindow::SetState(WMPPlayState state) {
    if (state == state_)
        return;
    state_ = state;
    Invalidate();
    core_->Fire([state](IWMPEvents& sink) { sink.PlayStateChange(state); });
}

// A message can still be waiting after a pause or a stop, so the state is checked first; otherwise
// a stopped playback, whose Refill returns false, would be taken for the end of the item.
void PlayerWindow::OnRefill() {
    if (state_ == wmppsPlaying && !playback_->Refill())
        Command(PlayerCommand::kEnded);
}

void PlayerWindow::OnTimer() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const Layout layout(client);
    // Only the item band shows the time. It is not erased first, since OnPaint fills it whole and
    // erasing would make it flicker.
    InvalidateRect(hwnd_, &layout.item, FALSE);
}

void PlayerWindow::OnCommand(WPARAM id) {
    // The id is in the low word; OnTap sends the ids of the drawn buttons the same way.
    switch (LOWORD(id)) {
        case kPlayButton:
            Command(PlayerCommand::kPlay);
            break;
        case kPauseButton:
            Command(PlayerCommand::kPause);
            break;
        case kStopButton:
            Command(PlayerCommand::kStop);
            break;
        default:
            break;
    }
}

bool PlayerWindow::OnKey(WPARAM key) {
    // Read from the registry at each key press, so a new mapping works without a restart. The
    // mapped key goes before the arrows, even if it is one of them.
    const DWORD mapped = PlayPauseKey();
    if (mapped != 0 && key == mapped) {
        Command(PlayerCommand::kPlayPause);
        return true;
    }
    if ((key == VK_UP || key == VK_DOWN) && !items_.empty()) {
        // Held at both ends: with 3 items, down from 2 gives min(3, 2) = 2. The key counts as
        // handled even when the selection stays, and a newly selected item is opened but not
        // played.
        const std::size_t next =
            key == VK_UP ? (current_ == 0 ? 0 : current_ - 1) : std::min(current_ + 1, items_.size() - 1);
        if (next != current_)
            OpenItem(next);
        return true;
    }
    return false;
}

void PlayerWindow::OnTap(POINT at) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const Layout layout(client);
    for (int i = 0; i < 3; ++i) {
        const RECT& r = layout.buttons[i];
        if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) {
            OnCommand(kButtonIds[i]);
            return;
        }
    }
    const int row = layout.RowAt(at);
    // The space below the last item gives a row number too. A tap on an item plays it from its
    // start, also when it is the current one.
    if (row >= 0 && static_cast<std::size_t>(row) < items_.size()) {
        if (OpenItem(static_cast<std::size_t>(row)))
            Command(PlayerCommand::kPlay);
    }
}

void PlayerWindow::Invalidate() {
    // With a null handle InvalidateRect would redraw every window on the screen.
    if (hwnd_ != nullptr)
        InvalidateRect(hwnd_, nullptr, TRUE);
}

// Draws the whole client area from the current state, from top to bottom; it changes none of the
// player's state.
void PlayerWindow::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const Layout layout(client);
    const UniqueGdiObject<HFONT> title = gdi::CreateScaledFont(13, FW_BOLD),
                                 normal = gdi::CreateScaledFont(11, FW_NORMAL),
                                 small = gdi::CreateScaledFont(10, FW_NORMAL);
    SetBkMode(dc, TRANSPARENT);

    // The item playing.
    const UniqueGdiObject<HBRUSH> band(CreateSolidBrush(RGB(0x1E, 0x3C, 0x72)));
    FillRect(dc, &layout.item, band.get());
    SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
    const int pad = Scale(6);
    RECT line{pad, pad, layout.item.right - pad, pad + Scale(18)};
    SelectObject(dc, title.get());
    const WString name =
        items_.empty() ? WString(u"No audio files in ") + folder_ : BaseName(items_[current_]);
    // DT_NOPREFIX keeps an "&" in a file name from being drawn as an underline.
    DrawTextW(dc, name.c_str(), -1, &line, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, normal.get());
    // Both new edges come from the old bottom, as the rectangle is built before it is assigned: at
    // 96 dpi the bottom of 24 gives 26 to 42.
    line = {pad, line.bottom + Scale(2), layout.item.right - pad, line.bottom + Scale(18)};
    const WString state = problem_.empty() ? WString(StateText(state_)) : problem_;
    DrawTextW(dc, state.c_str(), -1, &line, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    // 441000 frames at 44100 Hz are 10 seconds. When the decoder cannot tell the frames, the
    // length is 0, which holds the position at 0 and leaves the bar out.
    const double length =
        file_ && file_->rate() > 0 ? static_cast<double>(file_->frames()) / file_->rate() : 0;
    const double position = std::min(playback_->position(), length);
    if (file_) {
        const WString times = TimeText(position) + u" / " + TimeText(length);
        DrawTextW(dc, times.c_str(), -1, &line, DT_RIGHT | DT_SINGLELINE);
    }
    RECT track{pad, layout.item.bottom - Scale(14), layout.item.right - pad, layout.item.bottom - Scale(8)};
    const UniqueGdiObject<HBRUSH> groove(CreateSolidBrush(RGB(0x5A, 0x74, 0xA4)));
    FillRect(dc, &track, groove.get());
    if (length > 0) {
        RECT done = track;
        // The share of the track that has played: 2.5 of 10 seconds on a track of 228 pixels fill
        // 57.
        done.right = track.left + static_cast<int>((track.right - track.left) * (position / length));
        FillRect(dc, &done, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }

    // The list of the folder's audio files.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        RECT row{0, layout.list.top + static_cast<int>(i) * Scale(kRowHeight), client.right,
                 layout.list.top + static_cast<int>(i + 1) * Scale(kRowHeight)};
        // Stops at the first row that does not fit whole: a list 250 high shows 12 rows of 20.
        if (row.bottom > layout.list.bottom)
            break;
        if (i == current_) {
            FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        RECT text = row;
        text.left += pad;
        text.right -= pad;
        DrawTextW(dc, BaseName(items_[i]).c_str(), -1, &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        // Set back after each row, since the current one changed it.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    }

    // The buttons: the one of the current state drawn pressed.
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    HBRUSH frame = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // In the order of the buttons; with no item open none of them is drawn pressed.
    const WMPPlayState pressed[] = {wmppsPlaying, wmppsPaused, wmppsStopped};
    for (int i = 0; i < 3; ++i) {
        RECT r = layout.buttons[i];
        const bool down = state_ == pressed[i];
        FillRect(dc, &r, down ? GetSysColorBrush(COLOR_HIGHLIGHT) : face);
        FrameRect(dc, &r, frame);
        SetTextColor(dc, GetSysColor(down ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
        DrawTextW(dc, kButtonTexts[i], -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

    // The plug-ins at work.
    SelectObject(dc, small.get());
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    WString loaded;
    for (const WString& plugin : plugins_->names())
        loaded += (loaded.empty() ? u"" : u", ") + plugin;
    RECT footer = layout.plugins;
    footer.left += pad;
    footer.right -= pad;
    const WString text = loaded.empty() ? WString(u"No plug-ins") : u"Plug-ins: " + loaded;
    DrawTextW(dc, text.c_str(), -1, &footer, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // Takes the small font out of the device context, because a font still selected there cannot
    // be deleted when its owner goes at the end of the method.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    EndPaint(hwnd_, &ps);
}

}  // namespace vsd::media
