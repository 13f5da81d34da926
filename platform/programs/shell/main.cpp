// The device's shell, installed as \Windows\shell32.exe (platform/shell/device_shell.h): the resident
// program of the phone. Its hidden windows:
//   "PhoneWindow"    the phone (platform/cell/phone.h): call requests as WM_COPYDATA, the call's timers;
//   "AUDIO_MANAGER"  the audio manager: logs the registered "VoiceRecognitionMessage" (wParam 100 listening
//                    starts, 101 done) to ROOT/audio/manager.log;
//   "HHTaskBar"      the hardware keys: WM_HOTKEY starts the program the key table assigns to the key;
//                    WM_WININICHANGE with SPI_APPBUTTONCHANGE reloads the table; WM_CLOSE ends the shell.
// One shell runs per device (the mutex "ShellInstance"); it ends once the device has been idle (no call, no
// window of another program) for VSD_SHELL_IDLE_MS (10000) ms of host time.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/audio_config.h"
#include "platform/cell/phone.h"
#include "platform/cell/tapi.h"
#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/core/unique_resource.h"
#include "platform/registry/registry.h"
#include "platform/shell/device_shell.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"

namespace {

using vsd::WString;
using Clock = std::chrono::steady_clock;

constexpr WCHAR kAudioManagerClass[] = u"AUDIO_MANAGER";
constexpr WCHAR kVoiceRecognitionMessage[] = u"VoiceRecognitionMessage";
constexpr UINT_PTR kConnectTimer = 1;
constexpr UINT_PTR kCallTimer = 2;
constexpr UINT_PTR kIdleTimer = 3;
constexpr UINT kConnectMs = 500;  // an outgoing call rings this long before it is answered

struct Shell {
    vsd::Phone phone;
    vsd::KeyTable keys;
    HWND phone_window = nullptr;
    HWND keys_window = nullptr;
    UINT voice_message = 0;
    std::chrono::milliseconds idle_limit{10000};
    Clock::time_point busy_at = Clock::now();
};
Shell* g_shell = nullptr;

// --- the phone -------------------------------------------------------------------------------------------

LRESULT TakePhoneRequest(HWND window, const COPYDATASTRUCT* data) {
    if (data == nullptr || data->dwData != vsd::kPhoneRequestCopyData)
        return TAPIERR_REQUESTFAILED;
    const auto request = vsd::DecodePhoneRequest(data->lpData, data->cbData);
    if (!request)
        return TAPIERR_REQUESTFAILED;
    const bool was_in_call = g_shell->phone.in_call();
    const LONG result = g_shell->phone.Take(*request, GetTickCount());
    if (result == 0 && request->kind == vsd::PhoneRequest::kHangUp) {
        KillTimer(window, kConnectTimer);
        KillTimer(window, kCallTimer);
    } else if (result == 0 && !was_in_call) {
        if (request->kind == vsd::PhoneRequest::kDial)
            SetTimer(window, kConnectTimer, kConnectMs, nullptr);
        const DWORD seconds =
            request->seconds != 0 ? request->seconds : vsd::ReadDeviceNumber(vsd::kPhoneCallSecondsSetting);
        if (seconds != 0)
            SetTimer(window, kCallTimer, seconds * 1000, nullptr);
    }
    return static_cast<LRESULT>(static_cast<std::uint32_t>(result));
}

LRESULT PhoneProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COPYDATA:
            return TakePhoneRequest(window, reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        case WM_TIMER:
            KillTimer(window, wparam);
            if (wparam == kConnectTimer)
                g_shell->phone.Connect();
            else if (wparam == kCallTimer)
                g_shell->phone.TimeUp(GetTickCount());
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// --- the audio manager -----------------------------------------------------------------------------------

LRESULT AudioManagerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != g_shell->voice_message || message == 0)
        return DefWindowProcW(window, message, wparam, lparam);
    const char* meaning = wparam == 100 ? "listening starts" : wparam == 101 ? "listening done" : "unknown";
    char line[128];
    std::snprintf(line, sizeof line, "VoiceRecognitionMessage %llu (%s) %lld",
                  static_cast<unsigned long long>(wparam), meaning, static_cast<long long>(lparam));
    vsd::audio::AppendLogLine(vsd::audio::AudioDir() / "manager.log", line);
    return 1;
}

// --- the keys ----------------------------------------------------------------------------------------------

LRESULT StartAssignedProgram(UINT key) {
    const auto command = g_shell->keys.CommandFor(key);
    if (!command)
        return 0;
    const vsd::ProgramCommand program = vsd::SplitProgramCommand(*command);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.program.c_str(),
                        program.arguments.empty() ? nullptr : program.arguments.c_str(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, nullptr, &process)) {
        std::fprintf(stderr, "shell32.exe: key %02X: %s could not be started (error %u)\n", key,
                     vsd::ToUtf8(*command).c_str(), static_cast<unsigned>(GetLastError()));
        return 0;
    }
    const vsd::UniqueHandle started(process.hProcess), started_thread(process.hThread);
    return 1;
}

// Whether the device is in use: a call, or a window of another program.
bool DeviceBusy() {
    if (g_shell->phone.in_call())
        return true;
    bool other = false;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (window == GetDesktopWindow() || process == GetCurrentProcessId())
                return TRUE;
            *reinterpret_cast<bool*>(found) = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&other));
    return other;
}

LRESULT KeysProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_HOTKEY:
            return StartAssignedProgram(
                static_cast<UINT>((static_cast<std::uintptr_t>(lparam) >> 16) & 0xFFFF));
        case WM_WININICHANGE:
            if (wparam == SPI_APPBUTTONCHANGE)
                g_shell->keys.Load();
            return 0;
        case WM_TIMER:
            if (FindWindowW(vsd::kShellKeysWindowClass, nullptr) != window) {
                // The window server has gone (a call answered by it, not by this process).
                PostQuitMessage(1);
            } else if (DeviceBusy()) {
                g_shell->busy_at = Clock::now();
            } else if (Clock::now() - g_shell->busy_at >= g_shell->idle_limit) {
                PostQuitMessage(0);
            }
            return 0;
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND MakeWindow(LPCWSTR class_name, WNDPROC procedure) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = class_name;
    if (RegisterClassW(&wc) == 0)
        return nullptr;
    return CreateWindowExW(0, class_name, class_name, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Whoever started the shell may wait for its output to end: it writes to ROOT/run/shell.log instead.
void DetachFromStarter() {
    ::setsid();
    const int log =
        ::open((vsd::DeviceRunDir() / "shell.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0 && none >= 0) {
        ::dup2(none, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
    }
}

}  // namespace

int main() {
    if (!vsd::DeviceExists()) {
        std::fprintf(stderr, "shell32.exe: no device at %s\n", vsd::DeviceRoot().c_str());
        return 1;
    }
    DetachFromStarter();
    const vsd::UniqueHandle instance(CreateMutexW(nullptr, FALSE, u"ShellInstance"));
    if (!instance || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;  // a shell runs already
    static Shell shell;
    g_shell = &shell;
    if (const char* idle = std::getenv("VSD_SHELL_IDLE_MS"); idle && *idle)
        shell.idle_limit = std::chrono::milliseconds(std::strtol(idle, nullptr, 10));
    shell.phone.Start();
    shell.keys.Load();
    shell.voice_message = RegisterWindowMessageW(kVoiceRecognitionMessage);
    // The keys' window last: whoever finds it finds the others up.
    shell.phone_window = MakeWindow(vsd::kPhoneWindowClass, PhoneProc);
    HWND audio_manager = MakeWindow(kAudioManagerClass, AudioManagerProc);
    shell.keys_window = MakeWindow(vsd::kShellKeysWindowClass, KeysProc);
    if (shell.phone_window == nullptr || audio_manager == nullptr || shell.keys_window == nullptr)
        return 1;
    SetTimer(shell.keys_window, kIdleTimer, 200, nullptr);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    if (shell.phone.in_call())
        shell.phone.Stop(GetTickCount());
    DestroyWindow(shell.keys_window);
    DestroyWindow(audio_manager);
    DestroyWindow(shell.phone_window);
    return 0;
}
