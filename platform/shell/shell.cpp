/*
 * Starts programs named directly or through a shortcut file, and writes and reads those files.
 * ShellExecuteEx fetches a shortcut's target with SHGetShortcutTarget, splits it into program and
 * arguments, appends the caller's parameters and passes the result to CreateProcessW. Failures are
 * reported as FALSE, with the reason in the last error.
 */
#include "platform/shell/shell.h"

#include <string>

#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/shell/process.h"

namespace {

using vsd::WString;

bool WriteWholeFile(LPCWSTR path, const std::string& bytes) {
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A write that stops short counts as a failure too.
    return ok && written == bytes.size();
}

bool ReadSmallFile(LPCWSTR path, std::string& bytes) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // One read into a fixed buffer is enough for a shortcut: with MAX_PATH at 260 it takes 536
    // bytes, and the rest of a longer file is ignored.
    char buffer[2 * MAX_PATH + 16];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
    CloseHandle(file);
    bytes.assign(buffer, got);
    return ok != FALSE;
}

// "N#target": N is the length of the target text in characters.
bool ParseShortcut(const std::string& bytes, WString& target) {
    // The '#' may stand at index 1 to 4, so the length has one to four digits and the sum below
    // can't overflow.
    const auto hash = bytes.find('#');
    if (hash == std::string::npos || hash == 0 || hash > 4)
        return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < hash; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;
        length = length * 10 + static_cast<std::size_t>(bytes[i] - '0');
    }
    WString text = vsd::FromUtf8(bytes.substr(hash + 1));
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    // The length counts UTF-16 units of the decoded text, without the line ends removed above.
    // `5#A.exe -x` gives `A.exe`, as anything past the length is dropped, while `9#A.exe` fails
    // because the text is too short. The upper limit leaves room for the terminator in a MAX_PATH
    // buffer.
    if (length == 0 || length > text.size() || length >= MAX_PATH)
        return false;
    target = text.substr(0, length);
    return true;
}

// Splits `"path" args` or `path args` into the program and its arguments.
void SplitCommand(const WString& command, WString& program, WString& arguments) {
    // For `"\a b.exe" -x` the closing quote is at index 9, so the program is the 8 characters from
    // index 1 and the arguments are `-x`. Without a closing quote the whole rest is the program.
    // An unquoted path ends at its first blank. `command` is still read after `program` is
    // written, so the two must not be the same string.
    if (!command.empty() && command[0] == u'"') {
        const auto close = command.find(u'"', 1);
        program = command.substr(1, close == WString::npos ? WString::npos : close - 1);
        arguments = close == WString::npos ? WString{} : command.substr(close + 1);
    } else {
        const auto space = command.find(u' ');
        program = command.substr(0, space);
        arguments = space == WString::npos ? WString{} : command.substr(space + 1);
    }
    while (!arguments.empty() && arguments.front() == u' ')
        arguments.erase(0, 1);
}

bool EndsWithNoCase(const WString& text, vsd::WStringView suffix) {
    // The size is compared first, as the subtraction would wrap around for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() &&
           vsd::EqualsNoCase(vsd::WStringView(text).substr(text.size() - suffix.size()), suffix);
}

}  // namespace

BOOL SHCreateShortcut(LPCWSTR shortcut, LPCWSTR target) {
    if (!shortcut || !target || !*target || vsd::WStringView(target).size() >= MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const vsd::WStringView text(target);
    // The length is taken before the conversion to UTF-8, matching how ParseShortcut counts: `é`
    // is 1 here, though it fills two bytes in the file.
    return WriteWholeFile(shortcut, std::to_string(text.size()) + "#" + vsd::ToUtf8(text)) ? TRUE : FALSE;
}

BOOL SHGetShortcutTarget(LPCWSTR shortcut, LPWSTR target, int capacity) {
    if (!shortcut || !target || capacity <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Set first, so that the caller has an empty string when reading or parsing fails.
    target[0] = 0;
    std::string bytes;
    WString text;
    if (!ReadSmallFile(shortcut, bytes))
        return FALSE;
    if (!ParseShortcut(bytes, text)) {
        SetLastError(ERROR_BAD_FORMAT);
        return FALSE;
    }
    // A target too long for the buffer is cut and the call still succeeds: with capacity 4,
    // `\a.exe` becomes `\a.`.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity) - 1);
    text.copy(target, n);
    target[n] = 0;
    return TRUE;
}

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (!info || info->cbSize < 60 || !info->lpFile || !*info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WString program = info->lpFile, arguments;
    // Only quotes around the whole name are taken off. lpFile is not split, so a blank in it
    // belongs to the path.
    if (program.size() >= 2 && program.front() == u'"' && program.back() == u'"')
        program = program.substr(1, program.size() - 2);
    // Followed for one step only: a target that is itself a .lnk fails the .exe test below with
    // ERROR_NO_ASSOCIATION.
    if (EndsWithNoCase(program, u".lnk")) {
        WCHAR target[MAX_PATH];
        if (!SHGetShortcutTarget(program.c_str(), target, MAX_PATH))
            return FALSE;
        SplitCommand(target, program, arguments);
    }
    if (!EndsWithNoCase(program, u".exe")) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    if (info->lpParameters && *info->lpParameters) {
        if (!arguments.empty())
            arguments += u' ';
        arguments += info->lpParameters;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), arguments.empty() ? nullptr : arguments.c_str(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, nullptr, &process)) {
        return FALSE;
    }
    // Both handles stand for the same process. Closing them does not end the program; it only
    // gives up this process's hold on the object.
    CloseHandle(process.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        info->hProcess = process.hProcess;
    } else {
        CloseHandle(process.hProcess);
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(33));  // > 32 means success
    return TRUE;
}
