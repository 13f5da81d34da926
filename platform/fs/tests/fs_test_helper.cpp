// A second process of a device for the file system tests. Reads commands line by line and answers each:
//   open PATH ACCESS SHARE   opens (CreateFileW, OPEN_ALWAYS; ACCESS and SHARE in hex) and keeps the handle
//   close                    closes every handle it keeps
//   module                   prints GetModuleFileNameW of the program
//   exit                     returns from main, leaving what is loaded to the exit handlers
//   load NAME                LoadLibraryW; the library's entry point reports "event REASON call|exit"
// Answers are "ok" or "error N", and the module path.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"

extern "C" __attribute__((visibility("default"))) BOOL TestLibraryEvent(HINSTANCE, DWORD reason,
                                                                        LPVOID reserved) {
    std::cout << "event " << reason << (reserved ? " exit" : " call") << std::endl;
    return TRUE;
}

int main() {
    std::vector<HANDLE> kept;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "open") {
            std::string path;
            DWORD access = 0, share = 0;
            in >> path >> std::hex >> access >> share;
            const vsd::WString device_path = vsd::FromUtf8(path);
            const HANDLE file =
                CreateFileW(device_path.c_str(), access, share, nullptr, OPEN_ALWAYS, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                std::cout << "error " << GetLastError() << std::endl;
            } else {
                kept.push_back(file);
                std::cout << "ok" << std::endl;
            }
        } else if (command == "close") {
            for (const HANDLE file : kept)
                CloseHandle(file);
            kept.clear();
            std::cout << "ok" << std::endl;
        } else if (command == "exit") {
            return 0;
        } else if (command == "load") {
            std::string name;
            in >> name;
            const vsd::WString device_name = vsd::FromUtf8(name);
            const HMODULE library = LoadLibraryW(device_name.c_str());
            if (library) {
                std::cout << "ok" << std::endl;
            } else {
                std::cout << "error " << GetLastError() << std::endl;
            }
        } else if (command == "module") {
            WCHAR name[MAX_PATH];
            GetModuleFileNameW(nullptr, name, MAX_PATH);
            std::cout << vsd::ToUtf8(name) << std::endl;
        } else {
            std::cout << "error unknown command" << std::endl;
        }
    }
    return 0;
}
