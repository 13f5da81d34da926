// A second process for the kernel-object tests. Reads one command per line and answers one line:
//   create-mutex NAME OWNER      -> "<last error>"          open-mutex NAME   -> "<last error>"
//   create-event NAME MANUAL SET -> "<last error>"          open-event NAME   -> "<last error>"
//   wait NAME TIMEOUT            -> "<wait result>"         release NAME      -> "<result> <last error>"
//   set NAME / reset NAME        -> "<result>"              close NAME        -> "<result>"
//   exit CODE                    -> ends the process at once, closing nothing
// TIMEOUT -1 means INFINITE. A NAME with blanks is written in double quotes. Handles are remembered by name.
#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/core/text.h"
#include "platform/sync/sync.h"

int main() {
    std::map<std::string, HANDLE> handles;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, name;
        in >> command >> std::quoted(name);
        const vsd::WString wide = vsd::FromUtf8(name);
        SetLastError(0xDEAD);
        std::string answer;
        if (command == "create-mutex" || command == "open-mutex" || command == "create-event" ||
            command == "open-event") {
            int a = 0, b = 0;
            in >> a >> b;
            HANDLE h = command == "create-mutex"   ? CreateMutexW(nullptr, a, wide.c_str())
                       : command == "open-mutex"   ? OpenMutexW(MUTEX_ALL_ACCESS, FALSE, wide.c_str())
                       : command == "create-event" ? CreateEventW(nullptr, a, b, wide.c_str())
                                                   : OpenEventW(EVENT_ALL_ACCESS, FALSE, wide.c_str());
            answer = std::to_string(GetLastError());
            if (h)
                handles[name] = h;
        } else if (command == "wait") {
            long long timeout = 0;
            in >> timeout;
            answer =
                std::to_string(WaitForSingleObject(handles[name], timeout < 0 ? INFINITE : DWORD(timeout)));
        } else if (command == "release") {
            const BOOL ok = ReleaseMutex(handles[name]);
            answer = std::to_string(ok) + " " + std::to_string(ok ? 0 : GetLastError());
        } else if (command == "set" || command == "reset") {
            answer = std::to_string(command == "set" ? SetEvent(handles[name]) : ResetEvent(handles[name]));
        } else if (command == "close") {
            answer = std::to_string(CloseHandle(handles[name]));
            handles.erase(name);
        } else if (command == "exit") {
            std::cout.flush();
            _exit(std::stoi(name));
        } else {
            answer = "unknown command";
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
