// install: puts the suite's built libraries into the device and registers them, the way the phone's
// installer does: \Windows\Halvo_COM.dll (registered through its own DllRegisterServer),
// \Windows\Tessaro.dll, the engine's registry key and its text file \Windows\Halvo_COM.ini.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

namespace fs = std::filesystem;

bool Fail(const std::string& what) {
    std::cerr << "vsd-device: " << what << '\n';
    return false;
}

std::vector<char> ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteDevice(LPCWSTR device_path, const void* bytes, std::size_t count) {
    HANDLE file =
        CreateFileW(device_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Fail("cannot write " + ToUtf8(device_path) + ": " + DescribeError(GetLastError()));
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
    const DWORD error = GetLastError();
    CloseHandle(file);
    return ok || Fail("cannot write " + ToUtf8(device_path) + ": " + DescribeError(error));
}

bool CopyIntoDevice(const fs::path& host, LPCWSTR device_path) {
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) {
        return Fail("missing " + host.string() + " (build the suite first, or pass --from)");
    }
    const std::vector<char> bytes = ReadHost(host);
    return WriteDevice(device_path, bytes.data(), bytes.size());
}

// The readable UTF-8 text file of the repository as the device keeps it: UTF-16 little-endian with the
// byte-order mark, lines ending in CR LF.
std::vector<char> TextFileForDevice(const std::vector<char>& utf8) {
    std::string text(utf8.begin(), utf8.end());
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    std::string lines;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    const WString wide = FromUtf8(lines);
    std::vector<char> bytes{'\xFF', '\xFE'};
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

bool RegisterEngine() {
    HMODULE engine = LoadLibraryW(u"\\Windows\\Halvo_COM.dll");
    if (engine == nullptr) {
        return Fail("cannot load \\Windows\\Halvo_COM.dll: " + DescribeError(GetLastError()));
    }
    auto register_server =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(engine, "DllRegisterServer"));
    const HRESULT result = register_server != nullptr ? register_server() : E_FAIL;
    FreeLibrary(engine);
    if (FAILED(result)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
        return Fail(std::string("Halvo_COM.dll did not register: ") + text);
    }
    return true;
}

// Where the built libraries lie: beside the tool in ../lib.
fs::path DefaultLibraryFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("lib") : self.parent_path().parent_path() / "lib";
}

}  // namespace

bool InstallSuite(const std::string& from) {
    const fs::path folder = from.empty() ? DefaultLibraryFolder() : fs::path(from);
    if (!CopyIntoDevice(folder / "Halvo_COM.dll", u"\\Windows\\Halvo_COM.dll")) {
        return false;
    }
    std::error_code ec;
    if (fs::is_regular_file(folder / "Tessaro.dll", ec) &&
        !CopyIntoDevice(folder / "Tessaro.dll", u"\\Windows\\Tessaro.dll")) {
        return false;
    }
    const fs::path texts = folder / "Halvo_COM.ini.txt";
    if (!fs::is_regular_file(texts, ec)) {
        return Fail("missing " + texts.string());
    }
    const std::vector<char> ini = TextFileForDevice(ReadHost(texts));
    if (!WriteDevice(u"\\Windows\\Halvo_COM.ini", ini.data(), ini.size())) {
        return false;
    }
    HKEY speech = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &speech,
                        &disposition) != ERROR_SUCCESS) {
        return Fail("cannot create HKLM\\Software\\Microsoft\\Speech");
    }
    RegCloseKey(speech);
    if (!RegisterEngine()) {
        return false;
    }
    std::cout << "installed the suite from " << folder.string() << '\n';
    return true;
}

void AddInstallCommands(CLI::App& app) {
    auto* install = app.add_subcommand("install", "install the built engine and libraries into the device");
    static std::string from;
    install->add_option("--from", from, "folder of the built libraries (default: ../lib beside the tool)");
    install->callback([] { g_exit_status = RequireDevice() && InstallSuite(from) ? 0 : 1; });
}

}  // namespace vsd::tool
