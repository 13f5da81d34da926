// Stands in for a program that the dialer starts (the settings program, the program of a voice tag): it
// notes that it ran in "\Temp\NAME.started" with its command line, and sets the settings program's event
// "KRMSetting" as the settings sheet does when it comes up, keeping it until the dialer that started it has
// ended (20 s of the device's clock at most).
#include <unistd.h>

#include <string>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/sync/sync.h"

int main(int argc, char** argv) {
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const vsd::WString path = self;
    const vsd::WString name = path.substr(path.rfind(u'\\') + 1);
    std::string command_line;
    for (int i = 1; i < argc; ++i)
        command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    const vsd::WString note = u"\\Temp\\" + name + u".started";
    if (const vsd::UniqueFileHandle file(CreateFileW(note.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        file) {
        DWORD written = 0;
        WriteFile(file.get(), command_line.data(), static_cast<DWORD>(command_line.size()), &written,
                  nullptr);
    }
    const vsd::UniqueHandle sheet_up(CreateEventW(nullptr, TRUE, FALSE, vsd::kEventSettingsActive));
    SetEvent(sheet_up.get());
    // The dialer opens the event after starting this program, so it must still exist then.
    const pid_t dialer = ::getppid();
    for (int step = 0; step < 2000 && ::getppid() == dialer; ++step)
        Sleep(10);
    return 0;
}
