// The shell's key table and starting the shell (platform/shell/device_shell.h).
#include "platform/shell/device_shell.h"

#include <chrono>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

// Both values come from the entry's own subkey: the default value is the command and "Flags" can
// switch it off. Nothing is answered when the subkey does not open, the command is missing, empty
// or not REG_SZ, or "Flags" is a non-zero DWORD. An entry without "Flags" counts as assigned.
std::optional<WString> ReadCommand(HKEY table, const WString& entry) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(table, entry.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR command[MAX_PATH] = {};
    // One character less than the buffer is offered, so the zero-filled last character still ends
    // the text if the stored value has no terminator of its own.
    DWORD size = sizeof command - sizeof(WCHAR);
    DWORD type = REG_NONE;
    const bool has_command = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(command),
                                              &size) == ERROR_SUCCESS &&
                             type == REG_SZ && command[0] != 0;
    DWORD flags = 0;
    DWORD flags_size = sizeof flags;
    const bool off = RegQueryValueExW(key, u"Flags", nullptr, &type, reinterpret_cast<LPBYTE>(&flags),
                                      &flags_size) == ERROR_SUCCESS &&
                     type == REG_DWORD && flags != 0;
    // Closed before the decision below, so both outcomes release the key.
    RegCloseKey(key);
    if (!has_command || off)
        return std::nullopt;
    return WString(command);
}

}  // namespace

// Exactly four characters, "40" and two hex digits in either case. For "40C1" the loop makes 12
// from C, shifts it to 0xC0 and adds 1, giving 0xC1.
std::optional<UINT> KeyTable::KeyOfEntry(WStringView name) {
    if (name.size() != 4 || name[0] != u'4' || name[1] != u'0')
        return std::nullopt;
    UINT key = 0;
    for (const char16_t c : name.substr(2)) {
        key <<= 4;
        if (c >= u'0' && c <= u'9')
            key |= static_cast<UINT>(c - u'0');
        else if (c >= u'A' && c <= u'F')
            key |= static_cast<UINT>(c - u'A' + 10);
        else if (c >= u'a' && c <= u'f')
            key |= static_cast<UINT>(c - u'a' + 10);
        else
            return std::nullopt;
    }
    return key;
}

void KeyTable::Load() {
    // Cleared before the table is opened, so a reload drops entries that are gone, and a missing
    // table leaves no commands at all.
    commands_.clear();
    HKEY table = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kShellKeysKey, 0, KEY_READ, &table) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // Set anew in each round because the call replaces it with the length of the name it read.
        DWORD name_size = 256;
        if (RegEnumKeyExW(table, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // Subkeys with other names are passed over without ending the enumeration.
        const auto key = KeyOfEntry(name);
        if (!key)
            continue;
        if (auto command = ReadCommand(table, name))
            commands_[*key] = std::move(*command);
    }
    RegCloseKey(table);
}

std::optional<WString> KeyTable::CommandFor(UINT key) const {
    const auto it = commands_.find(key);
    if (it == commands_.end())
        return std::nullopt;
    return it->second;
}

// For `"\Windows\A.exe" -x` the closing quote is at 15, so the program is the 14 characters
// between the quotes and the arguments are what follows index 16, trimmed to `-x`. Only spaces are
// trimmed, not tabs. An empty command gives two empty strings.
ProgramCommand SplitProgramCommand(WStringView command) {
    std::size_t start = 0;
    while (start < command.size() && command[start] == u' ')
        ++start;
    command.remove_prefix(start);
    ProgramCommand result;
    std::size_t rest = 0;
    if (!command.empty() && command[0] == u'"') {
        const auto close = command.find(u'"', 1);
        result.program =
            WString(command.substr(1, close == WStringView::npos ? WStringView::npos : close - 1));
        // Without a closing quote the whole remainder is the program and there are no arguments.
        rest = close == WStringView::npos ? command.size() : close + 1;
    } else {
        const auto blank = command.find(u' ');
        result.program = WString(command.substr(0, blank));
        rest = blank == WStringView::npos ? command.size() : blank;
    }
    WStringView arguments = command.substr(rest);
    while (!arguments.empty() && arguments.front() == u' ')
        arguments.remove_prefix(1);
    while (!arguments.empty() && arguments.back() == u' ')
        arguments.remove_suffix(1);
    result.arguments = WString(arguments);
    return result;
}

void BroadcastSettingChange(UINT action) {
    // Posted rather than sent, so the caller does not wait for the windows to handle it.
    PostMessageW(HWND_BROADCAST, WM_WININICHANGE, action, 0);
}

bool EnsureShellRunning() {
    // The shell counts as running once its key window exists, not when its process has been
    // created.
    const auto up = [] { return FindWindowW(kShellKeysWindowClass, nullptr) != nullptr; };
    if (up())
        return true;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(kShellProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &process))
        return false;
    CloseHandle(process.hThread);
    // Host time, whatever pace the device's clock keeps. A second shell started at once ends at once and
    // leaves the first one to come up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool running = up();
    while (!running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = up();
    }
    // The handle only needs closing; the wait above goes by the window alone.
    CloseHandle(process.hProcess);
    return running;
}

bool ShutDownShell() {
    const auto running = [] { return FindWindowW(kShellKeysWindowClass, nullptr) != nullptr; };
    HWND shell = FindWindowW(kShellKeysWindowClass, nullptr);
    if (shell == nullptr)
        return true;
    PostMessageW(shell, WM_CLOSE, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The closing is asynchronous, so the window is polled until it is gone or the time is up. The
    // query in the return then decides, which also counts a window that vanished during the last
    // sleep.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !running();
}

}  // namespace vsd
