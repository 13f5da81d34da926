#include "platform/version/version.h"

#include <elf.h>

#include <cstring>
#include <vector>

#include "platform/core/handles.h"
#include "platform/fs/files.h"

namespace {

constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr char kSectionName[] = ".vsd_version";

// Reads `count` bytes at `offset`; false when the file is shorter.
bool ReadAt(HANDLE file, std::uint64_t offset, void* into, std::size_t count) {
    if (offset > 0x7FFFFFFF || count > 0x7FFFFFFF ||
        SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == 0xFFFFFFFF) {
        return false;
    }
    DWORD read = 0;
    return ReadFile(file, into, static_cast<DWORD>(count), &read, nullptr) && read == count;
}

// The version section of a 64-bit little-endian ELF file, or an empty block with the last error set.
std::vector<BYTE> ReadVersionSection(LPCWSTR file_name) {
    HANDLE file = CreateFileW(file_name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<BYTE> section;
    Elf64_Ehdr header{};
    bool found = false;
    if (ReadAt(file, 0, &header, sizeof header) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr) &&
        header.e_shstrndx < header.e_shnum) {
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        if (ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
            const Elf64_Shdr& names = sections[header.e_shstrndx];
            std::vector<char> name_table(names.sh_size + 1, '\0');
            if (names.sh_size < 0x100000 && ReadAt(file, names.sh_offset, name_table.data(), names.sh_size)) {
                for (const Elf64_Shdr& s : sections) {
                    if (s.sh_name < names.sh_size && std::strcmp(&name_table[s.sh_name], kSectionName) == 0 &&
                        s.sh_size >= sizeof(VS_FIXEDFILEINFO) && s.sh_size < 0x10000 &&
                        s.sh_type == SHT_PROGBITS) {
                        section.resize(s.sh_size);
                        found = ReadAt(file, s.sh_offset, section.data(), section.size());
                        break;
                    }
                }
            }
        }
    }
    CloseHandle(file);
    if (!found) {
        section.clear();
        SetLastError(kErrorResourceTypeNotFound);
    }
    return section;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR file_name, LPDWORD handle) {
    if (handle != nullptr) {
        *handle = 0;
    }
    return static_cast<DWORD>(ReadVersionSection(file_name).size());
}

BOOL GetFileVersionInfoW(LPCWSTR file_name, DWORD, DWORD size, LPVOID data) {
    const std::vector<BYTE> section = ReadVersionSection(file_name);
    if (section.empty()) {
        return FALSE;
    }
    if (data == nullptr || size < section.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, section.data(), section.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length) {
    if (block == nullptr || sub_block == nullptr || buffer == nullptr || sub_block[0] != u'\\' ||
        sub_block[1] != 0) {
        return FALSE;
    }
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, block, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE) {
        return FALSE;
    }
    *buffer = const_cast<LPVOID>(block);
    if (length != nullptr) {
        *length = sizeof(VS_FIXEDFILEINFO);
    }
    return TRUE;
}
