/*
 * Lays out a new device on the host and keeps its properties as lines of text. Reading starts from
 * the defaults in DeviceProperties and lays each valid line of the file over them; writing first
 * runs the new value through Apply, the same check the reader uses, so a value the reader would
 * skip is refused. Nothing is cached here: each call reads the file again, so a change shows at
 * the next read.
 */
#include "platform/fs/device_setup.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/device.h"

namespace vsd {
namespace {

constexpr const char* kDeviceFolders[] = {
    "Windows",
    "Windows/Start Menu",
    "Windows/Start Menu/Programs",
    "Windows/Help",
    "Program Files",
    "My Documents",
    "Storage Card",
    "Temp",
};
// These stand beside "fs" in the root, not inside it, so they are not part of the device's own
// file tree.
constexpr const char* kHostFolders[] = {"run", "sim", "phone", "audio"};

std::filesystem::path PropertiesFile(const std::filesystem::path& root) {
    return root / "device.ini";
}

// Returns a view into the caller's text, which must outlive it. Removing '\r' lets lines with
// Windows line ends parse: "Build=7\r" becomes "Build=7".
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The whole text must be a number that fits a DWORD: "0x0409" gives 1033, while "12a", an empty
// text and a value that overflows fail. "0x" alone is too short for the prefix test, so it is read
// as decimal and fails at the 'x'.
bool ParseNumber(std::string_view text, DWORD* value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Applies one "Key=Value" line; false for an unknown key or a value that does not parse.
bool Apply(std::string_view key, std::string_view value, DeviceProperties* properties) {
    DWORD number = 0;
    if (key == "Version") {
        // Both halves are required and are parsed before either is stored. "5.1" gives 5 and 1;
        // "5" has no dot, and "5.1.2" leaves "1.2" as the minor part, which does not parse.
        const auto dot = value.find('.');
        DWORD minor = 0;
        if (dot == std::string_view::npos || !ParseNumber(value.substr(0, dot), &number) ||
            !ParseNumber(value.substr(dot + 1), &minor)) {
            return false;
        }
        properties->version_major = number;
        properties->version_minor = minor;
    } else if (key == "Build") {
        if (!ParseNumber(value, &number))
            return false;
        properties->build_number = number;
    } else if (key == "PlatformType") {
        properties->platform_type = FromUtf8(value);
    } else if (key == "OemInfo") {
        properties->oem_info = FromUtf8(value);
    } else if (key == "UILanguage") {
        // A LANGID has 16 bits, so the range is tested before the cast; otherwise 0x10409 would
        // quietly become 0x0409.
        if (!ParseNumber(value, &number) || number > 0xFFFF)
            return false;
        properties->ui_language = static_cast<LANGID>(number);
    } else {
        return false;
    }
    return true;
}

// A file that cannot be opened gives no lines, so a reader falls back to the defaults and a writer
// starts with an empty list.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Writes a second file next to the target and renames it over the old one, so a failed write
// leaves the old properties in place.
bool WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines,
                std::string* error) {
    const auto temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& line : lines)
            out << line << '\n';
        // Flushing brings out write errors that buffering would hide until the stream closes. The
        // inner block then closes the file before it is renamed.
        out.flush();
        if (!out) {
            *error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        *error = "cannot replace " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

std::string DefaultPropertiesText() {
    const DeviceProperties d;
    std::ostringstream text;
    // "0x" and four digits take six characters, and seven with the terminator; a 16-bit value
    // never needs more.
    char language[8];
    std::snprintf(language, sizeof language, "0x%04X", d.ui_language);
    text << "# Properties of this device (see docs/device.md).\n"
         << "Version=" << d.version_major << '.' << d.version_minor << '\n'
         << "Build=" << d.build_number << '\n'
         << "PlatformType=" << ToUtf8(d.platform_type) << '\n'
         << "OemInfo=" << ToUtf8(d.oem_info) << '\n'
         << "UILanguage=" << language << '\n';
    return text.str();
}

}  // namespace

DeviceProperties ReadDeviceProperties() {
    DeviceProperties properties;
    for (const auto& line : ReadLines(PropertiesFile(DeviceRoot()))) {
        const std::string_view text = Trim(line);
        const auto equals = text.find('=');
        if (text.empty() || text.front() == '#' || equals == std::string_view::npos)
            continue;
        // Each line is tried on a copy, so a bad one changes nothing and the lines after it still
        // count. When a key appears twice, the last valid line wins.
        DeviceProperties candidate = properties;
        if (Apply(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)), &candidate))
            properties = candidate;
    }
    return properties;
}

bool WriteDeviceProperty(std::string_view key, std::string_view value, std::string* error) {
    // Only the verdict of Apply matters here; the filled-in properties are thrown away.
    DeviceProperties check;
    if (!Apply(key, value, &check)) {
        *error = "unknown property or bad value: " + std::string(key) + "=" + std::string(value);
        return false;
    }
    if (!DeviceExists()) {
        *error = "no device at " + DeviceRoot().string();
        return false;
    }
    const auto file = PropertiesFile(DeviceRoot());
    auto lines = ReadLines(file);
    const std::string replacement = std::string(key) + "=" + std::string(value);
    bool replaced = false;
    // Replaces each line that holds the key, without stopping at the first. The reader lets the
    // last one win, so an old duplicate further down would otherwise override the new value.
    // Comments and other keys stay as they were.
    for (auto& line : lines) {
        const std::string_view text = Trim(line);
        const auto equals = text.find('=');
        if (!text.empty() && text.front() != '#' && equals != std::string_view::npos &&
            Trim(text.substr(0, equals)) == key) {
            line = replacement;
            replaced = true;
        }
    }
    if (!replaced)
        lines.push_back(replacement);
    return WriteLines(file, lines, error);
}

bool CreateDevice(const std::filesystem::path& root, bool force, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The "fs" folder is what marks a directory as a device, here and in the checks below.
    const bool is_device = fs::is_directory(root / "fs", ec);
    if (is_device && !force) {
        *error = "a device exists at " + root.string() + "; use --force to recreate it";
        return false;
    }
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // something present and is refused by the directory test below.
    if (fs::exists(fs::symlink_status(root, ec))) {
        if (!fs::is_directory(root, ec)) {
            *error = root.string() + " exists and is not a directory";
            return false;
        }
        // An empty directory is accepted even without force, as there is nothing in it to lose.
        if (!is_device && !fs::is_empty(root, ec)) {
            *error = root.string() + " is not a device and not empty; not touching it";
            return false;
        }
        // Removes the contents but keeps the root directory itself.
        for (const auto& entry : fs::directory_iterator(root, ec))
            fs::remove_all(entry.path(), ec);
        if (ec) {
            *error = "cannot empty " + root.string() + ": " + ec.message();
            return false;
        }
    }
    for (const char* folder : kDeviceFolders)
        fs::create_directories(root / "fs" / folder, ec);
    for (const char* folder : kHostFolders)
        fs::create_directories(root / folder, ec);
    if (ec) {
        *error = "cannot create the device at " + root.string() + ": " + ec.message();
        return false;
    }
    // The properties are written last, once the folders are there.
    std::ofstream out(PropertiesFile(root), std::ios::trunc);
    out << DefaultPropertiesText();
    out.flush();
    if (!out) {
        *error = "cannot write " + PropertiesFile(root).string();
        return false;
    }
    return true;
}

bool RequireDevice() {
    if (DeviceExists())
        return true;
    std::fprintf(stderr, "no device at %s; create one with `./vsd create`\n", DeviceRoot().c_str());
    return false;
}

}  // namespace vsd
