// Writes "<module path>|<arg1>|<arg2>..." into \Temp\started.txt and exits with the number of arguments.
#include <string>

#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"

int main(int argc, char** argv) {
    WCHAR module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::string report = vsd::ToUtf8(module);
    // The loop starts at 1 because argv[0] names the program itself. With arguments "a" and "b"
    // the report ends in "|a|b" and the exit code is 2.
    for (int i = 1; i < argc; ++i)
        report += std::string("|") + argv[i];
    // CREATE_ALWAYS truncates a file left by an earlier run, so the report describes this run
    // alone.
    const HANDLE file = CreateFileW(u"\\Temp\\started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 100;
    DWORD written = 0;
    WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(file);
    return argc - 1;
}
