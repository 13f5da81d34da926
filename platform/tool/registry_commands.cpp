// reg query / set / list / delete: the device registry as a person reads and writes it. Keys are written with
// their root first, "HKLM\Software\Microsoft\Speech"; "@" names a key's default value.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/registry/registry.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

// A root handle and the path below it; an empty subkey means the root itself, which Delete
// refuses.
struct KeyPath {
    HKEY root;
    WString subkey;
};

// Splits at the first backslash and compares the first part without regard to case.
// "hklm\Software\Speech" has end 4, so the root is HKEY_LOCAL_MACHINE and the subkey
// "Software\Speech"; "HKCU" alone has no backslash, so the whole text is the root name and the
// subkey is empty. A first part that is not in the table gives nullopt.
std::optional<KeyPath> ParseKeyPath(const std::string& typed) {
    struct Root {
        const char16_t* name;
        HKEY key;
    };
    const Root roots[] = {
        {u"HKLM", HKEY_LOCAL_MACHINE}, {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {u"HKCU", HKEY_CURRENT_USER},  {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {u"HKCR", HKEY_CLASSES_ROOT},  {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    };
    const WString path = FromUtf8(typed);
    const std::size_t end = path.find(u'\\');
    const WStringView first = WStringView(path).substr(0, end);
    for (const auto& root : roots) {
        if (EqualsNoCase(first, root.name)) {
            return KeyPath{root.key, end == WString::npos ? WString() : path.substr(end + 1)};
        }
    }
    return std::nullopt;
}

// The registry API takes an empty name for a key's default value; PrintValue maps it back to "@".
WString ValueName(const std::string& typed) {
    return typed == "@" ? WString() : FromUtf8(typed);
}

}  // namespace

// Returns an empty text when the error does not concern the registry file as a whole; Fail uses
// that to tell a damaged or unusable file from trouble with one key or value.
std::string RegistryFileProblem(LONG error) {
    const std::string file = DeviceRegistryFile().string();
    if (error == ERROR_BADDB) {
        return "the registry " + file + " is damaged (" + LastRegistryFailure() +
               "); move it aside to start again with an empty registry";
    }
    if (error == ERROR_CANTOPEN || error == ERROR_CANTREAD || error == ERROR_CANTWRITE) {
        return "cannot use the registry " + file + " (" + LastRegistryFailure() + ")";
    }
    return {};
}

namespace {

// Rewords the codes that mean something narrower here than in DescribeError: ERROR_FILE_NOT_FOUND
// speaks of a key or value, not of a file. Other codes go to the shared table, which adds the
// number.
std::string Describe(LONG error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return "not found";
        case ERROR_ACCESS_DENIED:
            return "a root key cannot be deleted";
        case ERROR_INVALID_PARAMETER:
            return "invalid name (key names have at most 255 characters)";
        default:
            return DescribeError(static_cast<DWORD>(error));
    }
}

int Fail(const std::string& what, LONG error) {
    if (const std::string problem = RegistryFileProblem(error); !problem.empty()) {
        std::cerr << "vsd-device: " << problem << '\n';
    } else {
        std::cerr << "vsd-device: reg: " << what << ": " << Describe(error) << '\n';
    }
    return 1;
}

// The device's key a person typed; reports what is wrong with it.
std::optional<KeyPath> Locate(const std::string& typed) {
    auto path = ParseKeyPath(typed);
    if (!path)
        std::cerr << "vsd-device: reg: " << typed << ": a key starts with HKLM, HKCU or HKCR\n";
    return path;
}

// Opens (or creates) the key a person typed; reports the failure itself.
std::optional<HKEY> OpenKey(const std::string& typed, bool create) {
    const auto path = Locate(typed);
    if (!path)
        return std::nullopt;
    HKEY key = nullptr;
    // On success the handle belongs to the caller, who must close it. With create set, a key that
    // already exists is opened as it is, and a missing one is made.
    const LONG error = create ? RegCreateKeyExW(path->root, path->subkey.c_str(), 0, nullptr, 0,
                                                KEY_ALL_ACCESS, nullptr, &key, nullptr)
                              : RegOpenKeyExW(path->root, path->subkey.c_str(), 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS) {
        Fail(typed, error);
        return std::nullopt;
    }
    return key;
}

std::string TypeName(DWORD type) {
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            return "REG_TYPE_" + std::to_string(type);
    }
}

// Cuts UTF-16 data at its null characters and stops at the first empty string. The units a 0 b 0 0
// give "a" (0 to 1) and "b" (2 to 3); then start 4 meets a null at once and the loop ends.
std::vector<WString> SplitStrings(const std::vector<BYTE>& data) {
    WString all(data.size() / sizeof(WCHAR), u'\0');
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(all.size() * sizeof(WCHAR)),
              reinterpret_cast<BYTE*>(all.data()));
    std::vector<WString> strings;
    std::size_t start = 0;
    while (start < all.size()) {
        // The data need not end in a null: find then returns npos, and the minimum turns that into
        // the end of the data.
        const std::size_t end = std::min(all.find(u'\0', start), all.size());
        if (end == start)
            break;  // the empty string that closes a list
        strings.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
    char text[40];
    // A REG_DWORD whose size is not 4 bytes skips this and is shown as hex bytes below. A value of
    // 255 prints as "0x000000ff (255)".
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD value = 0;
        std::copy(data.begin(), data.end(), reinterpret_cast<BYTE*>(&value));
        std::snprintf(text, sizeof text, "0x%08x (%u)", value, value);
        return text;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        const auto strings = SplitStrings(data);
        if (type != REG_MULTI_SZ)
            return strings.empty() ? "" : ToUtf8(strings[0]);
        std::string joined;
        for (const auto& s : strings)
            joined += (joined.empty() ? "" : ",") + ToUtf8(s);
        return joined;
    }
    std::string hex;
    // Bytes 00 and ff become "00 ff"; reg set --binary skips blanks, so it takes this output as it
    // stands.
    for (const BYTE b : data) {
        std::snprintf(text, sizeof text, "%s%02x", hex.empty() ? "" : " ", b);
        hex += text;
    }
    return hex;
}

void PrintValue(const WString& name, DWORD type, const std::vector<BYTE>& data) {
    std::cout << (name.empty() ? "@" : ToUtf8(name)) << '\t' << TypeName(type) << '\t'
              << FormatData(type, data) << '\n';
}

// Every value of the key in order; false (after a message) on a failure.
bool PrintValues(HKEY key, const std::string& typed) {
    for (DWORD i = 0;; ++i) {
        // A value name has at most 16383 characters, so the buffer takes the longest one and its
        // null.
        std::vector<WCHAR> name(16384);
        std::vector<BYTE> data;
        DWORD name_size = static_cast<DWORD>(name.size()), type = 0, size = 0;
        // The first call passes no data buffer and learns only the size; the second fetches the
        // bytes. The first also overwrites name_size with the length of the name, so it must be
        // set back to the buffer's capacity before the second.
        LONG error = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, nullptr, &size);
        if (error == ERROR_NO_MORE_ITEMS)
            return true;
        if (error == ERROR_SUCCESS) {
            data.resize(size);
            name_size = static_cast<DWORD>(name.size());
            error = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(), &size);
        }
        if (error != ERROR_SUCCESS) {
            Fail(typed, error);
            return false;
        }
        data.resize(size);
        PrintValue(WString(name.data(), name_size), type, data);
    }
}

int Query(const std::string& typed, const std::optional<std::string>& value) {
    const auto key = OpenKey(typed, false);
    if (!key)
        return 1;
    int status = 0;
    if (!value) {
        status = PrintValues(*key, typed) ? 0 : 1;
    } else {
        const WString name = ValueName(*value);
        DWORD type = 0, size = 0;
        LONG error = RegQueryValueExW(*key, name.c_str(), nullptr, &type, nullptr, &size);
        std::vector<BYTE> data(size);
        if (error == ERROR_SUCCESS)
            error = RegQueryValueExW(*key, name.c_str(), nullptr, &type, data.data(), &size);
        if (error == ERROR_SUCCESS) {
            data.resize(size);
            PrintValue(name, type, data);
        } else {
            status = Fail(typed + " " + *value, error);
        }
    }
    RegCloseKey(*key);
    return status;
}

int List(const std::string& typed) {
    const auto key = OpenKey(typed, false);
    if (!key)
        return 1;
    int status = 0;
    // Subkeys come first and end in a backslash, values follow. A failure among the subkeys sets
    // status, which ends the loop and skips the values.
    for (DWORD i = 0; status == 0; ++i) {
        WCHAR name[256];
        // Set again on each pass, because the call replaces it with the length of the name it
        // found; 256 leaves room for the 255 characters of the longest key name and a null.
        DWORD size = 256;
        const LONG error = RegEnumKeyExW(*key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        if (error != ERROR_SUCCESS) {
            status = Fail(typed, error);
        } else {
            std::cout << ToUtf8(WStringView(name, size)) << "\\\n";
        }
    }
    if (status == 0 && !PrintValues(*key, typed))
        status = 1;
    RegCloseKey(*key);
    return status;
}

// Exactly one member is set: the option group in AddRegistryCommands demands it, and Encode takes
// the first one it finds.
struct NewValue {
    std::optional<std::string> dword, sz, expand, binary, multi;
};

// The value's type and bytes from the one option given; an error text otherwise.
std::optional<std::string> Encode(const NewValue& v, DWORD* type, std::vector<BYTE>* data) {
    // Each text is stored with its null, and a list gets one more: "a" and "b" take 4 bytes each,
    // plus 2, so 10. SplitStrings reads this layout back.
    const auto text_bytes = [&](const std::vector<WString>& strings, bool list) {
        for (const auto& s : strings) {
            const auto* p = reinterpret_cast<const BYTE*>(s.c_str());
            data->insert(data->end(), p, p + (s.size() + 1) * sizeof(WCHAR));
        }
        if (list)
            data->insert(data->end(), {0, 0});
    };
    if (v.dword) {
        *type = REG_DWORD;
        std::size_t used = 0;
        unsigned long long number = 0;
        try {
            number = std::stoull(*v.dword, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // used must cover the whole text, so "12x" (2 of 3 characters) is refused; text that
        // stoull rejects leaves used at 0, which also keeps front() off an empty string. The minus
        // sign needs its own test because stoull wraps negative numbers: -18446744073709551615
        // comes out as 1, which is within range.
        if (used == 0 || used != v.dword->size() || number > 0xFFFFFFFFull || v.dword->front() == '-') {
            return "--dword takes a number from 0 to 4294967295 (decimal or 0x hex)";
        }
        const auto value = static_cast<DWORD>(number);
        const auto* p = reinterpret_cast<const BYTE*>(&value);
        data->assign(p, p + sizeof value);
    } else if (v.sz || v.expand) {
        *type = v.sz ? REG_SZ : REG_EXPAND_SZ;
        text_bytes({FromUtf8(v.sz ? *v.sz : *v.expand)}, false);
    } else if (v.multi) {
        *type = REG_MULTI_SZ;
        std::vector<WString> strings;
        const WString all = FromUtf8(*v.multi);
        // Empty items are dropped, since an empty string would close the list early when it is
        // read. "a,,b" gives "a" at 0, nothing at 2 and "b" at 3; start then becomes 5, past the
        // size of 4, and the loop ends.
        for (std::size_t start = 0; start <= all.size();) {
            const std::size_t end = std::min(all.find(u',', start), all.size());
            if (end > start)
                strings.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        text_bytes(strings, true);
    } else if (v.binary) {
        *type = REG_BINARY;
        std::string digits;
        for (const char c : *v.binary) {
            if (c == ' ' || c == ':' || c == ',')
                continue;
            // The cast matters: isxdigit is undefined for a negative char, which a byte of
            // non-ASCII text can be.
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return "--binary takes hexadecimal bytes, as 00ff10";
            digits += c;
        }
        if (digits.size() % 2)
            return "--binary needs two hexadecimal digits per byte";
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            data->push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
    }
    return std::nullopt;
}

int Set(const std::string& typed, const std::string& value, const NewValue& v) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    // Encode returns a text on failure and nullopt on success. It runs before the key is opened,
    // so bad data does not create a key.
    if (const auto problem = Encode(v, &type, &data)) {
        std::cerr << "vsd-device: reg set: " << *problem << '\n';
        return 1;
    }
    const auto key = OpenKey(typed, true);
    if (!key)
        return 1;
    const WString name = ValueName(value);
    const LONG error =
        RegSetValueExW(*key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(*key);
    return error == ERROR_SUCCESS ? 0 : Fail(typed + " " + value, error);
}

int Delete(const std::string& typed, const std::optional<std::string>& value) {
    if (value) {
        const auto key = OpenKey(typed, false);
        if (!key)
            return 1;
        const LONG error = RegDeleteValueW(*key, ValueName(*value).c_str());
        RegCloseKey(*key);
        return error == ERROR_SUCCESS ? 0 : Fail(typed + " " + *value, error);
    }
    const auto path = Locate(typed);
    if (!path)
        return 1;
    // A bare root such as "HKLM" is refused here without calling RegDeleteKeyW; Describe words
    // this code as "a root key cannot be deleted".
    const LONG error =
        path->subkey.empty() ? ERROR_ACCESS_DENIED : RegDeleteKeyW(path->root, path->subkey.c_str());
    return error == ERROR_SUCCESS ? 0 : Fail(typed, error);
}

}  // namespace

void AddRegistryCommands(CLI::App& app) {
    auto* reg = app.add_subcommand("reg", "read and write the device registry (keys as HKLM\\Software\\...)");
    reg->require_subcommand(1);

    struct Arguments {
        std::string key, value;
        // Stays unset when the argument is left out, which Query takes as all values and Delete as
        // the whole key.
        std::optional<std::string> optional_value;
        NewValue new_value;
    };
    // Static because the options and callbacks use it after this function has returned. The
    // subcommands share its fields, which works because one command line runs only one of them.
    static Arguments args;

    auto* query = reg->add_subcommand("query", "show one value, or every value of a key");
    query->add_option("key", args.key, "the key, HKLM\\..., HKCU\\... or HKCR\\...")->required();
    query->add_option("value", args.optional_value, "the value's name; @ for the default value");
    query->callback([] { g_exit_status = Query(args.key, args.optional_value); });

    auto* list = reg->add_subcommand("list", "show the subkeys and values of a key");
    list->add_option("key", args.key, "the key")->required();
    list->callback([] { g_exit_status = List(args.key); });

    auto* set = reg->add_subcommand("set", "write a value, creating the key when needed");
    set->add_option("key", args.key, "the key")->required();
    set->add_option("value", args.value, "the value's name; @ for the default value")->required();
    auto* kinds = set->add_option_group("data", "the value's type and data")->require_option(1);
    kinds->add_option("--dword", args.new_value.dword, "a 32-bit number (decimal or 0x hex)");
    kinds->add_option("--sz", args.new_value.sz, "a text");
    kinds->add_option("--expand", args.new_value.expand, "a text with %VARIABLES%");
    kinds->add_option("--binary", args.new_value.binary, "bytes in hexadecimal, as 00ff10");
    kinds->add_option("--multi", args.new_value.multi, "texts separated by commas");
    // With the arguments HKLM\Software\Speech @ --sz hi, Set writes the default value of that key
    // as REG_SZ with 6 bytes: two characters and the null, 2 bytes each.
    set->callback([] { g_exit_status = Set(args.key, args.value, args.new_value); });

    auto* remove = reg->add_subcommand("delete", "delete a value, or a key with all of its subkeys");
    remove->add_option("key", args.key, "the key")->required();
    remove->add_option("value", args.optional_value, "the value's name; @ for the default value");
    remove->callback([] { g_exit_status = Delete(args.key, args.optional_value); });
}

}  // namespace vsd::tool
