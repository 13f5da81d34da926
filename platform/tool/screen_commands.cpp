// Device tool: the screen and the phone's hardware. screen shot, screen live, key, tap, hold, type.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/picture.h"
#include "platform/registry/registry.h"
#include "platform/shell/device_shell.h"
#include "platform/shell/process.h"
#include "platform/tool/commands.h"
#include "platform/window/connection.h"
#include "platform/window/protocol.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

namespace vsd::tool {
namespace {

using window::ServerConnection;

// Subcommands here turn command-line words and host mouse or keyboard events into requests to the
// window server, and bring the composed screen back as a PNG or as a live window. A callback first
// obtains the server through ServerOrSay, which reports a missing one and sets the exit status.
// Pictures flow through Capture, which has the server compose and then reads the pixels from a
// file in the run directory. Input flows through SendInput, except that application keys are first
// offered to the shell by StartAssignedProgram. Failures reach the caller of the tool through
// g_exit_status.
ServerConnection* ServerOrSay() {
    auto* server = window::Server();
    if (server == nullptr) {
        std::fprintf(stderr, "vsd-device: no window server could be started for this device\n");
        g_exit_status = 1;
    }
    return server;
}

// The composed screen (or the part of it that `window` covers) as pixels.
bool Capture(ServerConnection& server, std::uint32_t window, gdi::Pixels& out) {
    // Window 0 stands for the whole screen, which is what the live view passes on each round.
    wire::ComposeRequest request{window};
    wire::ScreenAnswer answer;
    const DWORD status = server.Call(wire::Kind::kComposeScreen, request, answer);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "vsd-device: the screen could not be composed: %s\n",
                     DescribeError(status).c_str());
        return false;
    }
    // The file is opened after the server has answered, because the answer's width and height are
    // needed to size the buffer.
    std::ifstream in(DeviceRunDir() / wire::kScreenFile, std::ios::binary);
    // The file holds the full screen, 4 bytes a pixel with no padding between rows, even when one
    // window was asked for. A 240x320 screen takes 240 * 320 * 4 = 307200 bytes.
    std::vector<std::uint32_t> all(static_cast<std::size_t>(answer.width) *
                                   static_cast<std::size_t>(answer.height));
    in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * 4));
    // A file that did not open and one shorter than the screen both end here, since either leaves
    // the stream failed. `out` has not been touched yet, so a caller keeps its previous picture.
    if (!in) {
        std::fprintf(stderr, "vsd-device: the screen file could not be read\n");
        return false;
    }
    // From here the size is that of the rectangle cut out, cx by cy, not that of the screen.
    out = {answer.cx, answer.cy, {}, false};
    out.argb.reserve(static_cast<std::size_t>(answer.cx) * static_cast<std::size_t>(answer.cy));
    // Copies the rectangle row by row out of the full screen. With a width of 240 and a rectangle
    // starting at x 10, y 20, the first pixel taken is all[20 * 240 + 10], index 4810.
    for (int y = answer.y; y < answer.y + answer.cy; ++y)
        for (int x = answer.x; x < answer.x + answer.cx; ++x)
            out.argb.push_back(all[static_cast<std::size_t>(y) * static_cast<std::size_t>(answer.width) +
                                   static_cast<std::size_t>(x)]);
    return true;
}

// A top-level window by class, else by title (both without regard to case).
std::uint32_t FindByClassOrTitle(ServerConnection& server, const std::string& name) {
    // Two separate searches make a class match win over a title match, even if another window
    // bears the name as its title.
    for (const bool by_class : {true, false}) {
        wire::FindWindowRequest request;
        request.match_class = by_class ? 1 : 0;
        request.match_text = by_class ? 0 : 1;
        (by_class ? request.class_name : request.text) = FromUtf8(name);
        wire::HwndAnswer answer;
        // A failed call counts as no match, so a failed class search still goes on to the title.
        if (server.Call(wire::Kind::kFindWindow, request, answer) == ERROR_SUCCESS && answer.hwnd != 0)
            return answer.hwnd;
    }
    // Callers must test for 0 before passing the result to Capture, where 0 would mean the whole
    // screen.
    return 0;
}

// Sends one input record and returns the server's status. Positions are in screen pixels, and key
// or character records pass 0, 0 for them. `key` carries a virtual key for kKey and a UTF-16 unit
// for kChar; stylus records leave it 0.
DWORD SendInput(ServerConnection& server, wire::InputType type, int x, int y, std::uint32_t key) {
    wire::InputRecord record{static_cast<std::uint8_t>(type), x, y, key};
    return server.Call(wire::Kind::kInput, record);
}

// The phone's keys by name: soft keys, talk and end, the d-pad and its action key, and the application keys.
const std::map<std::string, UINT>& KeyNames() {
    // Built on the first call and shared afterwards. Several names may give one key, as action and
    // enter do. No name is a single character, so the table cannot hide the one-character fallback
    // in Press.
    static const std::map<std::string, UINT> names = {
        {"soft1", VK_F1},      {"soft2", VK_F2},     {"talk", VK_F3},   {"end", VK_F4},
        {"up", VK_UP},         {"down", VK_DOWN},    {"left", VK_LEFT}, {"right", VK_RIGHT},
        {"action", VK_RETURN}, {"enter", VK_RETURN}, {"back", VK_BACK}, {"escape", VK_ESCAPE},
        {"home", 0x5B},        {"app1", 0xC1},       {"app2", 0xC2},    {"app3", 0xC3},
        {"app4", 0xC4},        {"app5", 0xC5},       {"app6", 0xC6},    {"f3", VK_F3},
        {"f4", VK_F4},         {"f1", VK_F1},        {"f2", VK_F2}};
    return names;
}

// An application key goes to the shell, which starts the program its key table assigns to the key, as the
// phone's shell does; true when it did.
bool StartAssignedProgram(UINT key) {
    // The shell has to be up before its window is looked for. A false result does not lose the
    // key: both callers then send it as ordinary input.
    if (!EnsureShellRunning()) {
        std::fprintf(stderr, "vsd-device: key: the shell did not start (`create --force` installs it)\n");
        return false;
    }
    // Stays 0 unless the shell answers, so a timeout cannot be taken for a started program.
    DWORD_PTR started = 0;
    const HWND shell = FindWindowW(kShellKeysWindowClass, nullptr);
    // WM_HOTKEY carries the virtual key in the high word of lParam and modifiers in the low word,
    // so key 0xC1 gives 0xC10000 with no modifiers. The send waits up to 10 seconds for the shell;
    // no window, a failed send and an answer of 0 all mean that nothing was started.
    if (shell == nullptr ||
        SendMessageTimeoutW(shell, WM_HOTKEY, key, static_cast<LPARAM>(key) << 16, SMTO_NORMAL, 10000,
                            &started) == 0 ||
        started == 0)
        return false;
    std::printf("the shell started the program of key %02X\n", key);
    return true;
}

// Resolves a name through KeyNames first, then takes a single character as its own key. Letters
// and digits have virtual keys equal to their upper-case ASCII codes, so "a" becomes 0x41 and "5"
// becomes 0x35.
void Press(ServerConnection& server, const std::string& name) {
    UINT key = 0;
    if (const auto it = KeyNames().find(name); it != KeyNames().end())
        key = it->second;
    else if (name.size() == 1)
        key = static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
    else {
        // An unknown name gives exit status 2 and presses nothing. The return leaves just this
        // key, so later names on the same command line are still pressed.
        std::fprintf(stderr, "vsd-device: key: unknown key \"%s\"\n", name.c_str());
        g_exit_status = 2;
        return;
    }
    // Waking comes before both routes, so it happens whether the shell or the foreground window
    // gets the key.
    WakeOnKey();
    // The range test comes first, so other keys never start or wait for the shell. An application
    // key without a started program falls through to the foreground window.
    if (key >= kFirstApplicationKey && key <= kLastApplicationKey && StartAssignedProgram(key))
        return;
    if (const DWORD status = SendInput(server, wire::InputType::kKey, 0, 0, key); status != ERROR_SUCCESS) {
        std::fprintf(stderr, "vsd-device: key %s: %s\n", name.c_str(),
                     status == ERROR_INVALID_WINDOW_HANDLE ? "no program's window is in front"
                                                           : DescribeError(status).c_str());
        g_exit_status = 1;
    }
}

// A hardware key as the phone's keyboard or a button of the live view presses it: an application key the
// shell's key table assigns starts its program; every other key goes to the foreground window.
void PressKey(ServerConnection& server, UINT key) {
    WakeOnKey();
    // Unlike Press, the status of the input is dropped: with no window in front, the live view
    // carries on without a message.
    if (!(key >= kFirstApplicationKey && key <= kLastApplicationKey && StartAssignedProgram(key)))
        SendInput(server, wire::InputType::kKey, 0, 0, key);
}

// The live view's buttons for the phone's hardware keys, in two rows below the screen.
struct HardwareButton {
    // Null marks an unused slot at the end of a row.
    const char16_t* label;
    UINT key;
};
// Both rows have room for five buttons; the second fills four and ends with an empty slot, which
// ButtonsInRow leaves out of the count.
constexpr HardwareButton kButtonRows[2][5] = {
    {{u"Soft 1", VK_TSOFT1},
     {u"Talk", VK_TTALK},
     {u"Action", VK_RETURN},
     {u"End", VK_TEND},
     {u"Soft 2", VK_TSOFT2}},
    {{u"App 1", 0xC1}, {u"App 2", 0xC2}, {u"App 3", 0xC3}, {u"App 4", 0xC4}, {nullptr, 0}},
};
constexpr int kButtonHeight = 24;  // screen pixels, before the view's scale

// Looks at the fifth slot alone, so a row must have at least four labelled buttons, and `row` must
// be 0 or 1.
int ButtonsInRow(int row) {
    return kButtonRows[row][4].label != nullptr ? 5 : 4;
}

// Multiplying before dividing spreads the rounding over the row, so neighbours share an edge and
// the last button ends exactly at `width`. For width 176 and five buttons, the first two span 0 to
// 35 and 35 to 70.
RECT ButtonRect(int row, int index, int width) {
    const int count = ButtonsInRow(row);
    return {index * width / count, row * kButtonHeight, (index + 1) * width / count,
            (row + 1) * kButtonHeight};
}

// The key of the button at a point of the strip, or 0.
UINT ButtonAt(int x, int y, int width) {
    const int row = y / kButtonHeight;
    // The sign of y needs its own test, because -5 / 24 rounds to row 0. Keeping x below `width`
    // keeps the index below the row's count.
    if (x < 0 || y < 0 || row > 1 || x >= width)
        return 0;
    // Inverts the layout of ButtonRect: at width 240, x 100 gives 100 * 5 / 240 = 2, Action, in
    // the first row and 100 * 4 / 240 = 1, App 2, in the second. Rounding can assign a button's
    // leftmost pixel to its neighbour.
    return kButtonRows[row][x * ButtonsInRow(row) / width].key;
}

// The strip of buttons as pixels, drawn as the phone's buttons are.
std::vector<std::uint32_t> ButtonStrip(int width) {
    const int height = 2 * kButtonHeight;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    // The previous bitmap is kept because the new one must be selected out again before it can be
    // deleted.
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNSHADOW));
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < ButtonsInRow(row); ++i) {
            RECT box = ButtonRect(row, i, width);
            // The inset leaves a gap of four pixels between neighbouring buttons, which also
            // covers the one-pixel rounding difference between ButtonRect and ButtonAt.
            InflateRect(&box, -2, -2);
            DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH);
            DrawTextW(dc, kButtonRows[row][i].label, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    SelectObject(dc, old_font);
    // Pixels are read while the bitmap is still selected, since the context draws to and reads
    // from its selected bitmap.
    auto pixels = gdi::ReadPixels(dc, 0, 0, width, height);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// The live view: the screen in a host window with the hardware keys' buttons below it, mouse as the stylus,
// the keyboard as the phone's keys.
int Live(int scale) {
    // Without a display SDL would fall back to drivers that show nothing (or to the console itself).
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                         (driver != nullptr && *driver != 0);
    // SDL is initialised only when a display seems to exist, so the message can tell a missing
    // display from an SDL error.
    if (!display || SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(
            stderr,
            "vsd-device: screen live needs a display (%s); use \"screen shot FILE.png\" without one\n",
            display ? SDL_GetError() : "neither DISPLAY nor WAYLAND_DISPLAY is set");
        return 2;
    }
    ServerConnection* server = ServerOrSay();
    if (server == nullptr)
        return 1;
    gdi::Pixels frame;
    // The first capture fixes the size of the view, the window and the texture for the whole run.
    if (!Capture(*server, 0, frame))
        return 1;
    const int strip_height = 2 * kButtonHeight;
    const std::vector<std::uint32_t> strip = ButtonStrip(frame.width);
    // One buffer holds the screen on top and the buttons beneath. For a 240x320 screen it is
    // 240x368, and the strip starts at element 76800. The strip is copied once; later frames
    // overwrite the part above it.
    std::vector<std::uint32_t> view(static_cast<std::size_t>(frame.width) *
                                    static_cast<std::size_t>(frame.height + strip_height));
    std::copy(strip.begin(), strip.end(), view.begin() + static_cast<std::ptrdiff_t>(frame.argb.size()));
    // Each creation depends on the one before and passes a null on, so testing the texture covers
    // all three.
    SDL_Window* window =
        SDL_CreateWindow("Quendar virtual phone", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         frame.width * scale, (frame.height + strip_height) * scale, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    // The format is 32 bits a pixel with the top byte unused, which matches the 4-byte pixels and
    // the pitch given to SDL_UpdateTexture.
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     frame.width, frame.height + strip_height)
                 : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "vsd-device: screen live: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    // Letters and digits are absent on purpose of the split below: these keys go out as kKey,
    // while typed characters arrive as SDL_TEXTINPUT and go out as kChar.
    const std::map<SDL_Keycode, UINT> keys = {
        {SDLK_F1, VK_F1},         {SDLK_F2, VK_F2},          {SDLK_F3, VK_F3},         {SDLK_F4, VK_F4},
        {SDLK_UP, VK_UP},         {SDLK_DOWN, VK_DOWN},      {SDLK_LEFT, VK_LEFT},     {SDLK_RIGHT, VK_RIGHT},
        {SDLK_RETURN, VK_RETURN}, {SDLK_BACKSPACE, VK_BACK}, {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_F5, 0xC1},
        {SDLK_F6, 0xC2},          {SDLK_F7, 0xC3},           {SDLK_F8, 0xC4}};
    std::printf(
        "live view: mouse = stylus; F1/F2 soft keys, F3 talk, F4 end, arrows and Enter the d-pad, "
        "F5-F8 the application keys, or the buttons below the screen; close the window to end\n");
    const int screen_height = frame.height;
    bool running = true;
    while (running) {
        SDL_Event event;
        // Drains all waiting events before the next capture, so a burst of mouse moves does not
        // lag one frame per event.
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    running = false;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    // Dividing by the scale turns window pixels into screen pixels. At scale 2 on
                    // a 240x320 screen, a click at 300, 654 becomes 150, 327, which is row 7 of
                    // the strip, inside the End button.
                    if (event.button.y / scale >= screen_height) {
                        const UINT key = ButtonAt(event.button.x / scale,
                                                  event.button.y / scale - screen_height, frame.width);
                        // A button acts on the press; its release is consumed here too, so it does
                        // not reach the screen as a stylus event.
                        if (key != 0 && event.type == SDL_MOUSEBUTTONDOWN)
                            PressKey(*server, key);
                        break;
                    }
                    SendInput(
                        *server,
                        event.type == SDL_MOUSEBUTTONDOWN ? wire::InputType::kDown : wire::InputType::kUp,
                        event.button.x / scale, event.button.y / scale, 0);
                    break;
                case SDL_MOUSEMOTION:
                    // The stylus has no hover, so motion is passed on only with the left button
                    // held and above the strip.
                    if ((event.motion.state & SDL_BUTTON_LMASK) && event.motion.y / scale < screen_height)
                        SendInput(*server, wire::InputType::kMove, event.motion.x / scale,
                                  event.motion.y / scale, 0);
                    break;
                case SDL_KEYDOWN:
                    if (const auto it = keys.find(event.key.keysym.sym); it != keys.end())
                        PressKey(*server, it->second);
                    break;
                case SDL_TEXTINPUT:
                    // SDL delivers UTF-8, possibly several characters at once. A character outside
                    // the basic plane goes out as two records, one for each surrogate.
                    for (const char16_t c : FromUtf8(event.text.text))
                        SendInput(*server, wire::InputType::kChar, 0, 0, c);
                    break;
                default:
                    break;
            }
        }
        // A frame of another height is not shown, because it would not line up with the strip.
        // After a failed capture the window keeps its last picture and the loop tries again.
        if (Capture(*server, 0, frame) && frame.height == screen_height) {
            std::copy(frame.argb.begin(), frame.argb.end(), view.begin());
            SDL_UpdateTexture(texture, nullptr, view.data(), frame.width * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        // The pause comes on top of the time for composing and drawing, so the view stays below
        // about 30 frames a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace

// Registers the commands and binds their options to shared strings, numbers and lists. The
// callbacks run during parsing, after this function has returned, so each lambda holds a shared
// pointer that keeps its option's storage alive.
void AddScreenCommands(CLI::App& app) {
    auto* screen = app.add_subcommand("screen", "the device's screen: shot FILE.png, live");
    screen->require_subcommand(1);
    auto* shot = screen->add_subcommand("shot", "save the screen (or one window of it) as a PNG file");
    auto file = std::make_shared<std::string>();
    auto window = std::make_shared<std::string>();
    shot->add_option("file", *file, "the PNG file to write")->required();
    shot->add_option("--window", *window, "only this top-level window (class or title)");
    shot->callback([file, window] {
        ServerConnection* server = ServerOrSay();
        if (server == nullptr)
            return;
        std::uint32_t hwnd = 0;
        // Without --window, hwnd stays 0 and the whole screen is saved; a name that matches
        // nothing stops here instead of doing the same.
        if (!window->empty() && (hwnd = FindByClassOrTitle(*server, *window)) == 0) {
            std::fprintf(stderr, "vsd-device: screen shot: no window of class or title \"%s\"\n",
                         window->c_str());
            g_exit_status = 1;
            return;
        }
        gdi::Pixels pixels;
        std::vector<std::uint8_t> png;
        if (!Capture(*server, hwnd, pixels) || pixels.argb.empty() || !gdi::EncodePng(pixels, png)) {
            g_exit_status = 1;
            return;
        }
        // Opened after encoding has succeeded, so a failed capture leaves an existing file as it
        // was.
        std::ofstream out(*file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        // A file that could not be opened is caught here as well, since writing to a failed stream
        // leaves it failed.
        if (!out) {
            std::fprintf(stderr, "vsd-device: screen shot: %s could not be written\n", file->c_str());
            g_exit_status = 1;
            return;
        }
        std::printf("saved %dx%d pixels to %s\n", pixels.width, pixels.height, file->c_str());
    });
    auto* live = screen->add_subcommand("live", "show the screen in a window of the host (mouse = stylus)");
    auto scale = std::make_shared<int>(2);
    live->add_option("--scale", *scale, "1 or 2")->check(CLI::Range(1, 2));
    live->callback([scale] { g_exit_status = Live(*scale); });

    auto* key = app.add_subcommand("key",
                                   "press the phone's keys: soft1 soft2 talk end up down left right "
                                   "action back app1..app6, or a letter");
    auto names = std::make_shared<std::vector<std::string>>();
    key->add_option("names", *names, "keys, pressed in order")->required();
    key->callback([names] {
        if (ServerConnection* server = ServerOrSay())
            for (const auto& name : *names)
                Press(*server, name);
    });
    // Both commands share one body; `hold` is captured by value, so each callback keeps its own
    // setting.
    for (const bool hold : {false, true}) {
        auto* touch =
            app.add_subcommand(hold ? "hold" : "tap", hold ? "tap and hold the stylus at X Y (screen pixels)"
                                                           : "tap the stylus at X Y (screen pixels)");
        auto xy = std::make_shared<std::vector<int>>();
        // Exactly two values are demanded, so the callback may index 0 and 1 without a check.
        touch->add_option("xy", *xy, "X Y")->expected(2)->required();
        touch->callback([xy, hold] {
            ServerConnection* server = ServerOrSay();
            if (server == nullptr)
                return;
            DWORD status = ERROR_SUCCESS;
            if (hold) {
                // Down, still for as long as the phone waits (its ring of dots fills up), then the menu.
                status = SendInput(*server, wire::InputType::kDown, (*xy)[0], (*xy)[1], 0);
                // If the stylus could not go down, neither the wait nor the later records follow.
                // Otherwise the menu request comes between down and up, while the stylus is still
                // on the screen.
                if (status == ERROR_SUCCESS) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(wire::kHoldMilliseconds));
                    SendInput(*server, wire::InputType::kContextMenu, (*xy)[0], (*xy)[1], 0);
                    status = SendInput(*server, wire::InputType::kUp, (*xy)[0], (*xy)[1], 0);
                }
            } else {
                status = SendInput(*server, wire::InputType::kTap, (*xy)[0], (*xy)[1], 0);
            }
            if (status != ERROR_SUCCESS) {
                std::fprintf(stderr, "vsd-device: %s\n",
                             status == ERROR_INVALID_WINDOW_HANDLE ? "no program's window is in front"
                                                                   : DescribeError(status).c_str());
                g_exit_status = 1;
            }
        });
    }
    auto* type = app.add_subcommand("type", "type text into the window with the focus");
    auto text = std::make_shared<std::string>();
    type->add_option("text", *text, "the text")->required();
    type->callback([text] {
        ServerConnection* server = ServerOrSay();
        if (server == nullptr)
            return;
        for (const char16_t c : FromUtf8(*text)) {
            // Stops at the first refused character; those already sent stay typed.
            if (SendInput(*server, wire::InputType::kChar, 0, 0, c) != ERROR_SUCCESS) {
                std::fprintf(stderr, "vsd-device: type: no program's window is in front\n");
                g_exit_status = 1;
                return;
            }
        }
    });
}

}  // namespace vsd::tool
