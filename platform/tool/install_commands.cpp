// install: puts the suite's built libraries into the device and registers them, the way the phone's
// installer does: \Windows\Halvo_COM.dll (registered through its own DllRegisterServer),
// \Windows\Tessaro.dll, the engine's registry key and its text file \Windows\Halvo_COM.ini, the resource
// module \Windows\FernickRes.dll; the service host and the sync service; the media player with the plug-in
// Ostrel.dll; the voice dialer \Windows\Quillon.exe on the first application key; the settings program
// \Windows\KRMSetting.exe.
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
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/media/media_player.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/shell/shell.h"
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

// Loads an installed library and calls its DllRegisterServer; E_FAIL without one, and a message when it does
// not load.
HRESULT CallRegisterServer(LPCWSTR device_path) {
    HMODULE library = LoadLibraryW(device_path);
    if (library == nullptr) {
        Fail("cannot load " + ToUtf8(device_path) + ": " + DescribeError(GetLastError()));
        return E_FAIL;
    }
    auto register_server =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(library, "DllRegisterServer"));
    const HRESULT result = register_server != nullptr ? register_server() : E_FAIL;
    FreeLibrary(library);
    return result;
}

bool RegisterEngine() {
    const HRESULT result = CallRegisterServer(u"\\Windows\\Halvo_COM.dll");
    if (FAILED(result)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
        return Fail(std::string("Halvo_COM.dll did not register: ") + text);
    }
    return true;
}

// The staged engine must load as a library of the device and offer its registration.
bool CheckStagedEngine(LPCWSTR staged, const fs::path& host) {
    HMODULE engine = LoadLibraryW(staged);
    if (engine == nullptr) {
        return Fail(host.string() + " does not load as a library of the device: " +
                    DescribeError(GetLastError()) + "; the installed suite is unchanged");
    }
    const bool registers = GetProcAddress(engine, "DllRegisterServer") != nullptr;
    FreeLibrary(engine);
    return registers || Fail(host.string() +
                             " has no DllRegisterServer (not the engine?); the installed suite is unchanged");
}

// Puts a staged file in place of the installed one; the installed one comes back if that fails.
bool Swap(const WString& staged, const WString& target) {
    const WString old = target + u".old";
    DeleteFileW(old.c_str());
    const bool had_old = MoveFileW(target.c_str(), old.c_str()) != FALSE;
    if (!MoveFileW(staged.c_str(), target.c_str())) {
        const DWORD error = GetLastError();
        if (had_old)
            MoveFileW(old.c_str(), target.c_str());
        return Fail("cannot install " + ToUtf8(target) + ": " + DescribeError(error));
    }
    DeleteFileW(old.c_str());
    return true;
}

// A staging folder on the device for one installation, removed with what it holds.
class Staging {
  public:
    Staging() {
        Clear();
        ok_ = CreateDirectoryW(kFolder, nullptr) != FALSE;
    }
    ~Staging() { Clear(); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    bool ok() const { return ok_; }
    static WString Path(LPCWSTR name) { return WString(kFolder) + u"\\" + name; }

  private:
    static constexpr LPCWSTR kFolder = u"\\Windows\\Install.new";
    static void Clear() {
        for (LPCWSTR name : kFiles)
            DeleteFileW(Path(name).c_str());
        RemoveDirectoryW(kFolder);
    }
    static constexpr LPCWSTR kFiles[] = {u"Halvo_COM.dll", u"Tessaro.dll", u"Halvo_COM.ini"};
    bool ok_ = false;
};

// Where the built libraries lie: beside the tool in ../lib.
fs::path DefaultLibraryFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("lib") : self.parent_path().parent_path() / "lib";
}

bool CopyIntoDevice(const fs::path& host, LPCWSTR device_path) {
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) {
        return Fail("missing " + host.string() + " (build the suite first, or pass --from)");
    }
    const std::vector<char> bytes = ReadHost(host);
    return WriteDevice(device_path, bytes.data(), bytes.size());
}

// A program of the device is a host executable.
bool MakeProgram(LPCWSTR device_path) {
    const auto resolved = ResolveDevicePath(device_path);
    std::error_code ec;
    if (resolved && resolved->exists) {
        fs::permissions(resolved->host_path,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        if (!ec)
            return true;
    }
    return Fail("cannot make " + ToUtf8(device_path) + " a program");
}

// Puts a host file in place of a device file through a file beside it, so that a running program or a
// loaded library keeps the file it has.
bool ReplaceInDevice(const fs::path& host, const WString& target) {
    const WString staged = target + u".new";
    return CopyIntoDevice(host, staged.c_str()) && Swap(staged, target);
}

// Where a built program lies: in bin/ beside the libraries' folder, else beside the tool.
fs::path BuiltProgram(const fs::path& folder, const char* built_name) {
    std::error_code ec;
    const fs::path beside = folder.parent_path() / "bin" / built_name;
    return fs::is_regular_file(beside, ec) ? beside
                                           : DefaultLibraryFolder().parent_path() / "bin" / built_name;
}

// A program of the build as a program of the device.
bool InstallProgram(const fs::path& folder, const char* built_name, LPCWSTR device_path) {
    return ReplaceInDevice(BuiltProgram(folder, built_name), device_path) && MakeProgram(device_path);
}

// The service host (built beside the tool) and the sync service with its help pages, when they were built.
bool InstallServices(const fs::path& folder) {
    std::error_code ec;
    if (!InstallProgram(folder, "vsd-services", u"\\Windows\\services.exe")) {
        return false;
    }
    if (!fs::is_regular_file(folder / "BrindleService.dll", ec)) {
        return true;
    }
    if (!CopyIntoDevice(folder / "BrindleService.dll", u"\\Windows\\BrindleService.dll")) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("VSD_") && name.ends_with(".htm") &&
            !CopyIntoDevice(entry.path(), (u"\\Windows\\" + FromUtf8(name)).c_str())) {
            return false;
        }
    }
    if (!RegisterService(
            ServiceRegistration{u"BrindleService", u"BrindleService.dll", u"SDM", 0, 20, 1, 0})) {
        return Fail("cannot register the service BrindleService under HKLM\\Services");
    }
    return true;
}

// The phone's programs that host the plug-ins, with their places on the Start menu, and the control panel's
// key under which applets register their groups.
bool InstallHostPrograms(const fs::path& folder) {
    HKEY panel = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"ControlPanel", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &panel, nullptr) == ERROR_SUCCESS)
        RegCloseKey(panel);
    struct HostProgram {
        const char* built;
        LPCWSTR installed;
        LPCWSTR shortcut;
    };
    constexpr HostProgram kPrograms[] = {
        {"vsd-ctlpnl", u"\\Windows\\ctlpnl.exe", u"\\Windows\\Start Menu\\Programs\\Settings.lnk"},
        {"vsd-poutlook", u"\\Windows\\poutlook.exe", u"\\Windows\\Start Menu\\Programs\\Contacts.lnk"},
    };
    for (const HostProgram& program : kPrograms) {
        if (!InstallProgram(folder, program.built, program.installed))
            return false;
        if (!SHCreateShortcut(program.shortcut, program.installed))
            return Fail("cannot put " + ToUtf8(program.shortcut) +
                        " on the Start menu: " + DescribeError(GetLastError()));
    }
    return true;
}

// The control panel applet and the Contacts menu extension, when they were built: the control panel finds
// \Windows\Marlet.cpl, Contacts the extension through its registration (DllRegisterServer).
bool InstallPlugIns(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_regular_file(folder / "Marlet.cpl", ec) &&
        !ReplaceInDevice(folder / "Marlet.cpl", u"\\Windows\\Marlet.cpl"))
        return false;
    return !fs::is_regular_file(folder / "Fernick.dll", ec) ||
           (ReplaceInDevice(folder / "Fernick.dll", u"\\Windows\\Fernick.dll") &&
            (SUCCEEDED(CallRegisterServer(u"\\Windows\\Fernick.dll")) ||
             Fail("Fernick.dll did not register")));
}

// The suite's resource module beside the programs, when it was built.
bool InstallResourceModule(const fs::path& folder) {
    std::error_code ec;
    const fs::path module = folder / "FernickRes.dll";
    return !fs::is_regular_file(module, ec) || CopyIntoDevice(module, u"\\Windows\\FernickRes.dll");
}

// The device's media player \Windows\wmplayer.exe on the Start menu, with its play/pause key (the action key)
// unless one is mapped, and the suite's plug-in Ostrel.dll registered with it when it was built. The plug-in
// cannot register while a player has it loaded: close the player first.
bool InstallMediaPlayer(const fs::path& folder) {
    std::error_code ec;
    if (!InstallProgram(folder, "vsd-wmplayer", media::kPlayerProgram))
        return false;
    if (!SHCreateShortcut(u"\\Windows\\Start Menu\\Programs\\Windows Media.lnk", media::kPlayerProgram))
        return Fail("cannot put the media player on the Start menu: " + DescribeError(GetLastError()));
    HKEY map = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, media::kButtonMapKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &map, &disposition) == ERROR_SUCCESS) {
        DWORD key = 0, type = 0, size = sizeof key;
        if (RegQueryValueExW(map, media::kPlayPauseValue, nullptr, &type, reinterpret_cast<BYTE*>(&key),
                             &size) != ERROR_SUCCESS) {
            key = VK_RETURN;
            RegSetValueExW(map, media::kPlayPauseValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&key),
                           sizeof key);
        }
        RegCloseKey(map);
    }
    if (!fs::is_regular_file(folder / "Ostrel.dll", ec))
        return true;
    if (!ReplaceInDevice(folder / "Ostrel.dll", u"\\Windows\\Ostrel.dll"))
        return false;
    return SUCCEEDED(CallRegisterServer(u"\\Windows\\Ostrel.dll")) ||
           Fail(
               "Ostrel.dll did not register with the media player (is a player running with it? close it and "
               "install again)");
}

bool SetText(HKEY key, LPCWSTR name, const WString& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, LPCWSTR name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// The voice dialer, when it was built, and the first application key pointed at it as the settings
// program's enable page does: the key's entry names the dialer as its command and as the command that gives
// the key back, Flags 0; "VSDHotKey" names the entry and "LaunchAPEnable" is 1.
bool InstallDialer(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_regular_file(folder.parent_path() / "bin" / "Quillon.exe", ec) &&
        !fs::is_regular_file(DefaultLibraryFolder().parent_path() / "bin" / "Quillon.exe", ec))
        return true;
    constexpr LPCWSTR kDialer = u"\\Windows\\Quillon.exe";
    if (!InstallProgram(folder, "Quillon.exe", kDialer))
        return false;
    struct Entry {
        LPCWSTR key;
        std::vector<std::pair<LPCWSTR, WString>> texts;
        std::vector<std::pair<LPCWSTR, DWORD>> numbers;
    };
    const Entry entries[] = {
        {u"Software\\Microsoft\\Shell\\Keys\\40C1",
         {{nullptr, kDialer}, {u"ResetCmd", kDialer}},
         {{u"Flags", 0}}},
        {u"Software\\Microsoft\\Speech", {{u"VSDHotKey", u"40C1"}}, {}},
        {u"Software\\OEM\\VoiceCommand", {}, {{u"LaunchAPEnable", 1}}},
    };
    for (const Entry& entry : entries) {
        HKEY key = nullptr;
        bool ok = RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
        for (const auto& [name, text] : entry.texts)
            ok = ok && SetText(key, name, text);
        for (const auto& [name, number] : entry.numbers)
            ok = ok && SetNumber(key, name, number);
        if (key != nullptr)
            RegCloseKey(key);
        if (!ok)
            return Fail("cannot write HKLM\\" + ToUtf8(entry.key));
    }
    return true;
}

// The settings program, when it was built.
bool InstallSettingsProgram(const fs::path& folder) {
    std::error_code ec;
    return !fs::is_regular_file(BuiltProgram(folder, "KRMSetting.exe"), ec) ||
           InstallProgram(folder, "KRMSetting.exe", u"\\Windows\\KRMSetting.exe");
}

}  // namespace

// Everything is copied into a staging folder and checked first; only then are the files put in place, so a
// broken build never replaces a working installation.
bool InstallSuite(const std::string& from) {
    const fs::path folder = from.empty() ? DefaultLibraryFolder() : fs::path(from);
    std::error_code ec;
    const fs::path engine = folder / "Halvo_COM.dll", tag_database = folder / "Tessaro.dll",
                   texts = folder / "Halvo_COM.ini.txt";
    for (const fs::path& needed : {engine, texts}) {
        if (!fs::is_regular_file(needed, ec)) {
            return Fail("missing " + needed.string() + " (build the suite first, or pass --from)");
        }
    }
    const bool with_tag_database = fs::is_regular_file(tag_database, ec);
    Staging staging;
    if (!staging.ok()) {
        return Fail("cannot create the staging folder in \\Windows: " + DescribeError(GetLastError()));
    }
    const std::vector<char> engine_bytes = ReadHost(engine);
    const std::vector<char> ini = TextFileForDevice(ReadHost(texts));
    const WString staged_engine = Staging::Path(u"Halvo_COM.dll");
    if (!WriteDevice(staged_engine.c_str(), engine_bytes.data(), engine_bytes.size()) ||
        !CheckStagedEngine(staged_engine.c_str(), engine)) {
        return false;
    }
    if (with_tag_database) {
        const std::vector<char> bytes = ReadHost(tag_database);
        if (!WriteDevice(Staging::Path(u"Tessaro.dll").c_str(), bytes.data(), bytes.size())) {
            return false;
        }
    }
    if (!WriteDevice(Staging::Path(u"Halvo_COM.ini").c_str(), ini.data(), ini.size())) {
        return false;
    }
    HKEY speech = nullptr;
    DWORD disposition = 0;
    const LONG created =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &speech, &disposition);
    if (created != ERROR_SUCCESS) {
        const std::string problem = RegistryFileProblem(created);
        return Fail(problem.empty() ? "cannot create HKLM\\Software\\Microsoft\\Speech: " +
                                          DescribeError(static_cast<DWORD>(created))
                                    : problem);
    }
    // The recognition settings chosen for a new phone (the suite's engine/installed_settings.h, which vtag
    // measures with; an engine test checks that the two agree).
    const bool tuned = SetNumber(speech, u"RecogRejection", 26) && SetNumber(speech, u"AutoRecogLevel", 0) &&
                       SetText(speech, u"InputGain", u"auto 30") &&
                       SetText(speech, u"NoiseSuppression", u"15");
    RegCloseKey(speech);
    if (!tuned) {
        return Fail("cannot write the recognition settings into HKLM\\Software\\Microsoft\\Speech");
    }
    if (!Swap(staged_engine, u"\\Windows\\Halvo_COM.dll") ||
        (with_tag_database && !Swap(Staging::Path(u"Tessaro.dll"), u"\\Windows\\Tessaro.dll")) ||
        !Swap(Staging::Path(u"Halvo_COM.ini"), u"\\Windows\\Halvo_COM.ini") || !RegisterEngine()) {
        return false;
    }
    if (!InstallServices(folder) || !InstallHostPrograms(folder) || !InstallPlugIns(folder) ||
        !InstallResourceModule(folder) || !InstallMediaPlayer(folder) || !InstallDialer(folder) ||
        !InstallSettingsProgram(folder)) {
        return false;
    }
    std::cout << "installed the suite from " << folder.string() << '\n';
    return true;
}

void AddInstallCommands(CLI::App& app) {
    auto* install = app.add_subcommand("install", "install the built engine and libraries into the device");
    static std::string from;
    install->add_option("--from", from, "folder of the built libraries (default: ../lib beside the tool)");
    install->callback([] { g_exit_status = InstallSuite(from) ? 0 : 1; });
}

}  // namespace vsd::tool
