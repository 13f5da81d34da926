// A device of its own for one test of the settings program: the suite installed by the device tool, contacts
// and utterances given through it, the program started, driven and looked at as a person would (taps, keys,
// the screen) and through the device's window list.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/picture.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"

namespace vsd::settings::testing {

class SettingsDevice {
  public:
    SettingsDevice() {
        std::string error;
        root_ = vsd::testing::MakeTempDevice("settings", &error);
        EXPECT_FALSE(root_.empty()) << error;
        const std::string installed = Tool("install --from " + std::string(VSD_BINARY_DIR) + "/lib");
        EXPECT_NE(installed.find("installed the suite"), std::string::npos) << installed;
        // Quick virtual audio: utterances are taken as fast as the engine reads them.
        Tool("audio config --pacing fast");
    }
    ~SettingsDevice() {
        if (program_ > 0) {
            kill(program_, SIGKILL);
        }
        Tool("shutdown");
        Tool("stop-server");
        SetDeviceRootForProcess({});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    SettingsDevice(const SettingsDevice&) = delete;
    SettingsDevice& operator=(const SettingsDevice&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The device tool's output for one command line.
    std::string Tool(const std::string& arguments) const {
        return vsd::testing::RunCommand("VSD_DEVICE='" + root_.string() + "' '" + VSD_BINARY_DIR +
                                        "/bin/vsd-device' " + arguments);
    }

    // `count` contacts "Contact 0001" ... with a mobile number each, in one import.
    void ImportContacts(int count) const {
        const std::filesystem::path file = root_ / "contacts.vcf";
        std::ofstream out(file);
        for (int i = 1; i <= count; ++i) {
            char card[160];
            std::snprintf(card, sizeof card,
                          "BEGIN:VCARD\r\nVERSION:2.1\r\nN:%04d;Contact\r\nTEL;CELL:555%04d\r\nEND:VCARD\r\n",
                          i, i);
            out << card;
        }
        out.close();
        const std::string imported = Tool("contacts import '" + file.string() + "'");
        EXPECT_EQ(imported.find("nothing imported"), std::string::npos) << imported;
    }

    // Starts KRMSetting and waits for its sheet; null when it did not come.
    HWND Start() {
        const std::string started = Tool("run KRMSetting");
        const auto at = started.find("(process ");
        if (at != std::string::npos)
            program_ = std::stoi(started.substr(at + 9));
        return WaitForWindow(u"Dialog", u"Voice Speed Dial");
    }
    pid_t program() const { return program_; }
    // Whether the program has ended, with its exit status.
    bool Ended(int* status = nullptr) {
        int raw = 0;
        const pid_t reaped = waitpid(program_, &raw, WNOHANG);
        if (reaped == program_ || (reaped < 0 && kill(program_, 0) != 0)) {
            if (status)
                *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            program_ = 0;
            return true;
        }
        return false;
    }

    // How long a test waits by default: as long as the shared helpers, since a machine running the whole
    // suite at once can take many seconds to put a window up.
    static constexpr int kWaitMs = 20000;

    // The first top-level window of the class (and title, when given) once it is on the screen, within
    // kWaitMs. A dialog exists a moment before it is shown: until then it is still being sized and laid out,
    // and a tap meant for it lands on whatever is in front.
    static HWND WaitForWindow(LPCWSTR window_class, LPCWSTR title, int timeout_ms = kWaitMs) {
        HWND found = nullptr;
        WaitFor(
            [&] { return (found = FindWindowW(window_class, title)) != nullptr && IsWindowVisible(found); },
            timeout_ms);
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    }
    // Waits until `condition` holds, kWaitMs at most.
    static bool WaitFor(const std::function<bool()>& condition, int timeout_ms = kWaitMs) {
        return vsd::testing::WaitFor(condition, timeout_ms / 1000.0);
    }

    // A tap in the middle of a window, in screen pixels.
    void TapOn(HWND window) const {
        RECT rect{};
        GetWindowRect(window, &rect);
        Tool("tap " + std::to_string((rect.left + rect.right) / 2) + " " +
             std::to_string((rect.top + rect.bottom) / 2));
    }
    void Tap(int x, int y) const { Tool("tap " + std::to_string(x) + " " + std::to_string(y)); }

    // Boots the device as a phone that has been on for a while: the window server, the desktop and the
    // service host, with the sync service starting without its start-up delay.
    void Boot() const {
        Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' BrindleInitDelay --dword 0");
        const std::string booted = Tool("boot");
        EXPECT_EQ(booted.find("(failed)"), std::string::npos) << booted;
    }

    // What the screen shows (or one window of it, by its title) as pixels; empty when no picture comes.
    gdi::Pixels ScreenPicture(const std::string& window_title = {}) const {
        const std::filesystem::path file = root_ / "screen.png";
        Tool("screen shot " + (window_title.empty() ? std::string() : "--window '" + window_title + "' ") +
             "'" + file.string() + "'");
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        gdi::Pixels picture;
        if (gdi::DecodePicture(png.data(), png.size(), picture) != gdi::PictureError::kNone)
            return {};
        return picture;
    }

    // Whether the screen shows dark (text) pixels inside a window's rectangle: the window is on the screen,
    // not hidden under another.
    bool ShowsText(HWND window) const {
        const gdi::Pixels screen = ScreenPicture();
        RECT rect{};
        GetWindowRect(window, &rect);
        for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, screen.height); ++y) {
            for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, screen.width); ++x) {
                const std::uint32_t pixel = screen.argb[static_cast<std::size_t>(y * screen.width + x)];
                if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 0x60)
                    return true;
            }
        }
        return false;
    }

    // The first window below `top` (depth first) with this control id; null when there is none.
    static HWND FindControl(HWND top, int id) {
        for (HWND child = GetWindow(top, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            if (GetDlgCtrlID(child) == id)
                return child;
            if (const HWND deeper = FindControl(child, id))
                return deeper;
        }
        return nullptr;
    }

    static WString Text(HWND window) {
        WCHAR text[512] = {};
        GetWindowTextW(window, text, 512);
        return text;
    }

    // The top-level windows of a class and title (any, when null), front to back.
    static std::vector<HWND> TopWindows(LPCWSTR window_class, LPCWSTR title) {
        struct Search {
            LPCWSTR window_class;
            LPCWSTR title;
            std::vector<HWND> found;
        } search{window_class, title, {}};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                WCHAR name[64] = {}, text[128] = {};
                GetClassNameW(window, name, 64);
                GetWindowTextW(window, text, 128);
                if (CompareNoCase(name, s->window_class) == 0 &&
                    (s->title == nullptr || WString(text) == s->title))
                    s->found.push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The text of the message box that `owner` (a window of the program, or one of its pages) put up; empty
    // when none comes. The box is found a moment before its static is made, so the wait is for the text.
    static std::string MessageBoxText(HWND owner) {
        std::string text;
        WaitFor([&] {
            for (HWND box : TopWindows(u"Dialog", nullptr)) {
                if (GetParent(box) == owner) {
                    if (const HWND label = GetWindow(box, GW_CHILD))
                        text = ToUtf8(Text(label));
                    return !text.empty();
                }
            }
            return false;
        });
        return text;
    }

  private:
    std::filesystem::path root_;
    pid_t program_ = 0;
};

}  // namespace vsd::settings::testing
