// Commands for the device itself and its files: create, info, ls, cat, put, get, rm, mkdir.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/fs/files.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

// Returns 1 so that a caller can report and end in one statement. The error code is passed in,
// because a later system call may replace the last error.
int Report(const std::string& what, DWORD error) {
    std::cerr << "vsd-device: " << what << ": " << DescribeError(error) << '\n';
    return 1;
}

// Device paths are typed with either slash; the device takes both.
WString DevicePath(const std::string& typed) {
    return FromUtf8(typed);
}

// A missing path counts as no folder. INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
// among them, so it must be ruled out before that bit is tested.
bool IsFolder(const WString& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Each attribute has its fixed place, with a dash where it is absent, so the columns line up: a
// read-only hidden folder gives "drh--".
std::string AttributeLetters(DWORD attributes) {
    std::string letters = "-----";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        letters[0] = 'd';
    if (attributes & FILE_ATTRIBUTE_READONLY)
        letters[1] = 'r';
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        letters[2] = 'h';
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        letters[3] = 's';
    if (attributes & FILE_ATTRIBUTE_ARCHIVE)
        letters[4] = 'a';
    return letters;
}

// The time is printed as FileTimeToSystemTime gives it, in UTC and not in local time. A value that
// it cannot convert becomes "-".
std::string TimeText(const FILETIME& time) {
    SYSTEMTIME t{};
    if (!FileTimeToSystemTime(&time, &t))
        return "-";
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

int List(const std::string& typed) {
    WString pattern = DevicePath(typed);
    if (IsFolder(pattern))
        pattern += (pattern.back() == u'\\' || pattern.back() == u'/') ? u"*" : u"\\*";
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return Report("ls " + typed, GetLastError());
    // The search call has already delivered the first entry, so it is printed before the next one
    // is asked for.
    do {
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 0 give 4294967296 bytes.
        const ULONGLONG size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        char line[64];
        std::snprintf(line, sizeof line, "%s %12llu %s  ", AttributeLetters(data.dwFileAttributes).c_str(),
                      static_cast<unsigned long long>(size), TimeText(data.ftLastWriteTime).c_str());
        // The name is written apart from the formatted part, because it can be longer than the 64
        // bytes of that buffer.
        std::cout << line << ToUtf8(data.cFileName) << '\n';
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return 0;
}

// Copies a device file to a host stream.
int CopyOut(const std::string& typed, std::ostream& out) {
    const HANDLE file = CreateFileW(DevicePath(typed).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Report(typed, GetLastError());
    std::vector<char> buffer(64 * 1024);
    // A failed read sets this and leaves the loop instead of returning, so the handle is closed on
    // that way too. What was read before it has already gone to the stream.
    int status = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            status = Report(typed, GetLastError());
            break;
        }
        // A successful read of 0 bytes is the end of the file; an empty file gets here at once and
        // makes an empty copy.
        if (got == 0)
            break;
        out.write(buffer.data(), got);
    }
    CloseHandle(file);
    // A file stream holds bytes back, so a full host disk may show up no earlier than this flush.
    // The stream is therefore checked after it.
    out.flush();
    if (!out) {
        std::cerr << "vsd-device: cannot write the copy of " << typed << '\n';
        return 1;
    }
    return status;
}

int Put(const std::string& host_file, const std::string& typed) {
    std::error_code ec;
    // Checked before opening, since on Linux a folder can be opened as a stream and would fail no
    // earlier than the first read.
    if (!std::filesystem::is_regular_file(host_file, ec)) {
        std::cerr << "vsd-device: " << host_file << " is not a file (folders are copied file by file)\n";
        return 1;
    }
    std::ifstream in(host_file, std::ios::binary);
    if (!in) {
        std::cerr << "vsd-device: cannot read " << host_file << '\n';
        return 1;
    }
    WString target = DevicePath(typed);
    // With an existing folder as target the file keeps its host name: notes.txt put into "\Temp"
    // becomes "\Temp\notes.txt". Otherwise the typed path is the new file's name, and
    // CREATE_ALWAYS empties a file already there.
    if (IsFolder(target)) {
        if (target.back() != u'\\' && target.back() != u'/')
            target += u'\\';
        target += FromUtf8(std::filesystem::path(host_file).filename().string());
    }
    const HANDLE file =
        CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Report("put " + ToUtf8(target), GetLastError());
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    // The last, short read ends the stream but still delivers its bytes. A file of 100000 bytes is
    // written as 65536 and 34464; one of exactly 65536 needs a second read that brings nothing,
    // which is why 0 bytes are not written.
    while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<DWORD>(in.gcount());
        DWORD put = 0;
        if (got > 0)
            ok = WriteFile(file, buffer.data(), got, &put, nullptr);
    }
    // Taken before CloseHandle, which could replace it. It has a meaning when ok is false, and it
    // is used just then.
    const DWORD error = GetLastError();
    CloseHandle(file);
    return ok ? 0 : Report("put " + ToUtf8(target), error);
}

int Remove(const std::string& typed) {
    const WString path = DevicePath(typed);
    // Folders and files need different calls. RemoveDirectoryW refuses a folder that still holds
    // something, so rm never deletes a whole tree.
    const BOOL done = IsFolder(path) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return done ? 0 : Report("rm " + typed, GetLastError());
}

int Info() {
    std::cout << "device:        " << DeviceRoot().string() << '\n';
    OSVERSIONINFOW version{};
    // GetVersionExW needs the size of the structure filled in before the call and fails without
    // it.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    std::cout << "version:       " << version.dwMajorVersion << '.' << version.dwMinorVersion << " (build "
              << version.dwBuildNumber << ")\n";
    WCHAR text[256];
    // This line and the OEM line are left out when the device does not answer the query; the
    // command still succeeds.
    if (SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof text, text, 0)) {
        std::cout << "platform type: " << ToUtf8(text) << '\n';
    }
    if (SystemParametersInfoW(SPI_GETOEMINFO, sizeof text, text, 0))
        std::cout << "OEM info:      " << ToUtf8(text) << '\n';
    char language[8];
    std::snprintf(language, sizeof language, "0x%04X", GetUserDefaultUILanguage());
    std::cout << "UI language:   " << language << '\n';
    return 0;
}

}  // namespace

void AddDeviceCommands(CLI::App& app) {
    auto* create = app.add_subcommand("create", "create a fresh device at VSD_DEVICE");
    // The option variables are static because CLI11 fills them by reference after this function
    // has returned, and the callbacks, which capture nothing, run later still.
    static bool force = false;
    create->add_flag("--force", force, "empty and recreate an existing device");
    static bool install = false;
    create->add_flag("--install", install, "then install the built suite (see install)");
    static std::string screen;
    create->add_option("--screen", screen,
                       "the screen as WIDTHxHEIGHT@DPI (240x320@96, 480x640@192, 320x240@96)");
    static bool landscape = false;
    create->add_flag("--landscape", landscape, "turn the screen: width and height swapped");
    create->callback([] {
        int width = 240;
        int height = 320;
        int dpi = 96;
        // All three numbers must be read, so "240x320" without a DPI is refused with status 2.
        // This stands before CreateDevice, so a bad size cannot cost an existing device its
        // contents under --force.
        if (!screen.empty() &&
            (std::sscanf(screen.c_str(), "%dx%d@%d", &width, &height, &dpi) != 3 || width < 64 ||
             height < 64 || width > 4096 || height > 4096 || dpi < 48 || dpi > 480)) {
            std::cerr
                << "vsd-device: create: --screen wants WIDTHxHEIGHT@DPI, 64 to 4096 pixels, 48 to 480 dpi\n";
            g_exit_status = 2;
            return;
        }
        // Width and height have the same limits, so the swap cannot bring a checked size out of
        // range. Without --screen, --landscape gives 320x240 at 96 dpi.
        if (landscape)
            std::swap(width, height);
        std::string error;
        if (!CreateDevice(DeviceRoot(), force, &error)) {
            std::cerr << "vsd-device: " << error << '\n';
            g_exit_status = 1;
            return;
        }
        // Comes after CreateDevice, since the settings belong in the registry of the new device.
        HKEY settings = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, 0, nullptr, 0, 0, nullptr, &settings,
                            nullptr) == ERROR_SUCCESS) {
            for (const auto& [name, value] :
                 {std::pair{u"ScreenWidth", width}, std::pair{u"ScreenHeight", height},
                  std::pair{u"ScreenDpi", dpi}}) {
                const DWORD v = static_cast<DWORD>(value);
                RegSetValueExW(settings, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            }
            RegCloseKey(settings);
        }
        std::cout << "created a device at " << DeviceRoot().string() << '\n';
        // Runs last, as the suite goes into the finished device. If it fails, the status is 1 but
        // the created device stays.
        if (install && !InstallSuite("")) {
            g_exit_status = 1;
        }
    });

    app.add_subcommand("info", "show the device and its properties")->callback([] {
        g_exit_status = Info();
    });

    // Shared by the file commands below. The default "\" is meant for ls; the others require a
    // DEVPATH, so they do not fall back to the root.
    static std::string path, host;
    auto* ls = app.add_subcommand("ls", "list a device folder, or the files that match a pattern");
    ls->add_option("DEVPATH", path, "device path, for example '\\Windows' or '/Windows/*.dll'")
        ->default_val("\\");
    ls->callback([] { g_exit_status = List(path); });

    auto* cat = app.add_subcommand("cat", "write a device file to standard output");
    cat->add_option("DEVPATH", path)->required();
    cat->callback([] {
        // A UTF-16 text file (with its byte-order mark, as the device writes text) is shown as text.
        std::ostringstream bytes;
        g_exit_status = CopyOut(path, bytes);
        // The whole file is collected first, because its first two bytes decide how all of it is
        // shown.
        const std::string content = bytes.str();
        if (content.starts_with("\xFF\xFE")) {
            // The mark takes 2 bytes and each unit 2 more: 10 bytes give 4 units. With an odd
            // count the last byte is dropped, so the copy stays within the content.
            WString text((content.size() - 2) / 2, u'\0');
            std::memcpy(text.data(), content.data() + 2, text.size() * 2);
            std::cout << ToUtf8(text);
        } else {
            std::cout << content;
        }
    });

    auto* put =
        app.add_subcommand("put", "copy a host file into the device (into a folder or to a file name)");
    put->add_option("HOSTFILE", host)->required();
    put->add_option("DEVPATH", path)->required();
    put->callback([] { g_exit_status = Put(host, path); });

    auto* get = app.add_subcommand("get", "copy a device file to the host");
    get->add_option("DEVPATH", path)->required();
    get->add_option("HOSTFILE", host)->required();
    get->callback([] {
        // Binary mode keeps the bytes as they are. Opening is checked here, and writing by CopyOut
        // after its flush.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "vsd-device: cannot write " << host << '\n';
            g_exit_status = 1;
            return;
        }
        g_exit_status = CopyOut(path, out);
    });

    auto* rm = app.add_subcommand("rm", "delete a device file or empty folder");
    rm->add_option("DEVPATH", path)->required();
    rm->callback([] { g_exit_status = Remove(path); });

    auto* mkdir = app.add_subcommand("mkdir", "create a device folder");
    mkdir->add_option("DEVPATH", path)->required();
    mkdir->callback([] {
        const WString folder = DevicePath(path);
        g_exit_status =
            CreateDirectoryW(folder.c_str(), nullptr) ? 0 : Report("mkdir " + path, GetLastError());
    });
}

}  // namespace vsd::tool
