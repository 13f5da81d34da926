/*
 * Finds a section of a 64-bit ELF file by name and copies its bytes out. It goes from the file
 * header to the section table, then to the table of section names, and last to the section itself.
 * Counts and sizes from the file are checked before they are used as an index or for an allocation
 * of names or contents. *error is set on failure only, and the output is then left empty.
 */
#include "platform/resources/elf_section.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace vsd::resources {
namespace {

constexpr DWORD kNoSection = 1813;  // ERROR_RESOURCE_TYPE_NOT_FOUND

// Clears the stream first, because a read that ran past the end leaves flags that would make the
// next seek fail. A short read gives false.
bool ReadAt(std::ifstream& in, std::uint64_t offset, void* into, std::size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
    return in.good() || (in.eof() && static_cast<std::size_t>(in.gcount()) == count);
}

}  // namespace

bool ReadElfSection(const std::string& host_path, const char* name, std::vector<std::uint8_t>& out,
                    DWORD* error) {
    out.clear();
    std::ifstream in(host_path, std::ios::binary);
    if (!in) {
        *error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    Elf64_Ehdr header{};
    // The table is read straight into Elf64_Shdr records, so the entry size must match exactly.
    // Requiring e_shstrndx < e_shnum also rules out an empty table.
    if (!ReadAt(in, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum) {
        *error = ERROR_BAD_EXE_FORMAT;
        return false;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(in, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
        *error = ERROR_BAD_EXE_FORMAT;
        return false;
    }
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size > 0x100000) {
        *error = ERROR_BAD_EXE_FORMAT;
        return false;
    }
    // The extra zero byte ends the last name even when the file does not, so strcmp stops inside
    // the table.
    std::vector<char> name_table(names.sh_size + 1, '\0');
    if (!ReadAt(in, names.sh_offset, name_table.data(), names.sh_size)) {
        *error = ERROR_BAD_EXE_FORMAT;
        return false;
    }
    for (const Elf64_Shdr& s : sections) {
        // A name offset outside the table skips that section without failing the file.
        if (s.sh_name >= names.sh_size || std::strcmp(&name_table[s.sh_name], name) != 0)
            continue;
        if (s.sh_type != SHT_PROGBITS || s.sh_size > kMaxSectionSize) {
            *error = ERROR_BAD_EXE_FORMAT;
            return false;
        }
        out.resize(s.sh_size);
        if (!ReadAt(in, s.sh_offset, out.data(), out.size())) {
            out.clear();
            *error = ERROR_BAD_EXE_FORMAT;
            return false;
        }
        return true;
    }
    *error = kNoSection;
    return false;
}

}  // namespace vsd::resources
