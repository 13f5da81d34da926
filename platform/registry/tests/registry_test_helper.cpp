// A second process for the registry tests. Reads one command per line (paths are under HKEY_LOCAL_MACHINE)
// and answers one line:
//   set-dword PATH NAME N          -> "<error>"
//   get-dword PATH NAME            -> "<error> <value>"
//   delete-value PATH NAME         -> "<error>"
//   write-many PATH PREFIX COUNT   -> "<first error or 0>": values PREFIX<i> = i and subkeys PREFIX<i>
//   increment PATH NAME COUNT MUTEX -> "<first error or 0>": COUNT read-add-write steps under the named mutex
#include <iostream>
#include <sstream>
#include <string>

#include "platform/core/text.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"

namespace {

// Opens the key, creating it when it is missing, so no command has to prepare a path before
// writing under it. The result is the first error met, or that of the value write.
LONG SetDword(const vsd::WString& path, const vsd::WString& name, DWORD value) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    error =
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return error;
}

// Opens without creating, so a missing key comes back as an error just as a missing value does.
// When the open fails *value is left alone, which is why the callers set it to 0 first.
LONG GetDword(const vsd::WString& path, const vsd::WString& name, DWORD* value) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS)
        return error;
    // Goes in as the room available at value, here four bytes, and comes back as the number of
    // bytes stored.
    DWORD size = sizeof *value;
    error = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return error;
}

}  // namespace

// Answers each input line with one output line until standard input closes. Registry errors are
// sent back as numbers and do not end the process.
int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, path, name;
        in >> command >> path >> name;
        const vsd::WString wpath = vsd::FromUtf8(path), wname = vsd::FromUtf8(name);
        std::string answer;
        if (command == "set-dword") {
            DWORD value = 0;
            in >> value;
            answer = std::to_string(SetDword(wpath, wname, value));
        } else if (command == "get-dword") {
            DWORD value = 0;
            const LONG error = GetDword(wpath, wname, &value);
            answer = std::to_string(error) + " " + std::to_string(value);
        } else if (command == "delete-value") {
            HKEY key = nullptr;
            LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wpath.c_str(), 0, KEY_ALL_ACCESS, &key);
            if (error == ERROR_SUCCESS)
                error = RegDeleteValueW(key, wname.c_str());
            RegCloseKey(key);
            answer = std::to_string(error);
        } else if (command == "write-many") {
            int count = 0;
            in >> count;
            LONG first = ERROR_SUCCESS;
            // Stops at the first error. With PREFIX v and COUNT 2 it writes value v0 = 0, subkey
            // v0, value v1 = 1, then subkey v1.
            for (int i = 0; i < count && first == ERROR_SUCCESS; ++i) {
                const vsd::WString item = wname + vsd::FromUtf8(std::to_string(i));
                first = SetDword(wpath, item, static_cast<DWORD>(i));
                // SetDword creates the key it is given, so this second call makes the subkey and
                // stores i inside it too.
                if (first == ERROR_SUCCESS)
                    first = SetDword(wpath + u"\\" + item, u"", static_cast<DWORD>(i));
            }
            answer = std::to_string(first);
        } else if (command == "increment") {
            int count = 0;
            std::string mutex_name;
            in >> count >> mutex_name;
            // The same name in another process gives the same mutex. FALSE leaves it unowned at
            // first, so each step below has to take it.
            const HANDLE mutex = CreateMutexW(nullptr, FALSE, vsd::FromUtf8(mutex_name).c_str());
            LONG first = ERROR_SUCCESS;
            for (int i = 0; i < count && first == ERROR_SUCCESS; ++i) {
                // Held across both the read and the write. Otherwise two processes could both read
                // 5 and both write 6, losing a step.
                WaitForSingleObject(mutex, INFINITE);
                DWORD value = 0;
                first = GetDword(wpath, wname, &value);
                // A counter that does not exist yet counts as 0, so the first step writes 1.
                if (first == ERROR_FILE_NOT_FOUND)
                    first = ERROR_SUCCESS;
                if (first == ERROR_SUCCESS)
                    first = SetDword(wpath, wname, value + 1);
                // Reached after a failed step as well, before the loop condition ends the loop, so
                // another process is not left waiting.
                ReleaseMutex(mutex);
            }
            CloseHandle(mutex);
            answer = std::to_string(first);
        } else {
            answer = "unknown command";
        }
        // std::endl flushes, so a parent waiting on the pipe gets the answer before it sends the
        // next command.
        std::cout << answer << std::endl;
    }
    return 0;
}
