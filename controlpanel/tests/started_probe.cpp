// A stand-in for a program of the device: it writes "\Started.txt" with its own device path and ends.
#include "common/unique_handle.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"

int main() {
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    {
        const vsd::UniqueFileHandle file(CreateFileW(u"\\Started.txt.new", GENERIC_WRITE, 0, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return 1;
        DWORD written = 0;
        WriteFile(file.get(), path, length * sizeof(WCHAR), &written, nullptr);
    }  // closed before it takes its name
    return MoveFileW(u"\\Started.txt.new", u"\\Started.txt") ? 0 : 1;
}
