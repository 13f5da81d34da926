// The device's folder for temporary files and unique names in it.
#include <cstdio>
#include <string>

#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/fs/files.h"

namespace {

constexpr char16_t kTempPath[] = u"\\Temp\\";

}  // namespace

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const vsd::WString path = kTempPath;
    if (!buffer || size < path.size() + 1)
        return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_file_name) {
    if (!path || !temp_file_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    vsd::WString folder = path;
    if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/'))
        folder += u'\\';
    vsd::WString stem = prefix ? vsd::WString(prefix).substr(0, 3) : vsd::WString();
    // Room for the prefix, four hex digits, ".TMP" and the terminator.
    if (folder.size() + stem.size() + 4 + 4 + 1 > MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    auto name_for = [&](UINT number) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%X", number & 0xFFFF);
        return folder + stem + vsd::FromUtf8(digits) + u".TMP";
    };
    auto copy_out = [&](const vsd::WString& name) {
        std::copy(name.begin(), name.end(), temp_file_name);
        temp_file_name[name.size()] = 0;
    };
    if (unique != 0) {
        // The caller's number: the name only, no file.
        copy_out(name_for(unique));
        return unique & 0xFFFF;
    }
    // A new file under the first free number from a start that differs from call to call.
    const UINT start = (GetTickCount() & 0xFFFF) | 1;
    for (UINT step = 0; step < 0xFFFF; ++step) {
        const UINT number = ((start + step - 1) % 0xFFFF) + 1;
        const vsd::WString name = name_for(number);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            copy_out(name);
            return number;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_SHARING_VIOLATION)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
