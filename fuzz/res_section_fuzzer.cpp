// A module's resource section as the resource compiler writes it (.res), or a whole module file when the
// input starts with the ELF magic: the section read from the file, its entries parsed, and each entry decoded
// as the programs' loads decode it (strings, icon and cursor groups and images, dialog and menu templates,
// the version through the version functions).
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/fs/device_path.h"
#include "platform/menus/menu_template.h"
#include "platform/resources/elf_section.h"
#include "platform/resources/icon_format.h"
#include "platform/resources/res_format.h"
#include "platform/resources/resources.h"
#include "platform/version/version.h"

namespace {

constexpr LPCWSTR kModule = u"\\Windows\\fuzz.dll";

// A 64-bit ELF file holding `section` as the resource section (and the section name table).
std::vector<std::uint8_t> ModuleWith(const std::uint8_t* section, std::size_t size) {
    static constexpr char kNames[] = "\0.vsd_resources\0.shstrtab";
    const std::size_t names_at = sizeof(Elf64_Ehdr) + size;
    const std::size_t headers_at = (names_at + sizeof kNames + 7) & ~std::size_t{7};
    std::vector<std::uint8_t> file(headers_at + 3 * sizeof(Elf64_Shdr), 0);
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shoff = headers_at;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 2;
    std::memcpy(file.data(), &header, sizeof header);
    if (size > 0)
        std::memcpy(file.data() + sizeof header, section, size);
    std::memcpy(file.data() + names_at, kNames, sizeof kNames);
    Elf64_Shdr sections[3]{};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_PROGBITS;
    sections[1].sh_offset = sizeof header;
    sections[1].sh_size = size;
    sections[2].sh_name = 16;
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = names_at;
    sections[2].sh_size = sizeof kNames;
    std::memcpy(file.data() + headers_at, sections, sizeof sections);
    return file;
}

void DecodeIcon(std::span<const std::uint8_t> image, bool is_icon) {
    if (!is_icon && image.size() >= 4)
        image = image.subspan(4);  // a cursor's hotspot
    vsd::gdi::Pixels pixels;
    vsd::resources::DecodeIconImage(image, pixels);
}

void DecodeEntries(const vsd::resources::ResFile& file) {
    using vsd::resources::ResEntry;
    for (const ResEntry& entry : file.entries) {
        if (entry.type.Matches(RT_STRING)) {
            for (UINT i = 0; i < 16; ++i)
                vsd::resources::StringInBlock(entry.data, i);
        } else if (entry.type.Matches(RT_GROUP_ICON) || entry.type.Matches(RT_GROUP_CURSOR)) {
            const bool is_icon = entry.type.Matches(RT_GROUP_ICON);
            const auto group = vsd::resources::ParseIconGroup(entry.data, is_icon);
            if (!group)
                continue;
            for (const int wanted : {16, 32, 256}) {
                const auto choice = vsd::resources::ChooseIconSize(group->sizes, wanted);
                if (!choice)
                    continue;
                const LPCWSTR image_type = is_icon ? RT_ICON : RT_CURSOR;
                const LPCWSTR image_name = MAKEINTRESOURCEW(group->ids[choice->index]);
                for (const ResEntry& image : file.entries)
                    if (image.type.Matches(image_type) && image.name.Matches(image_name))
                        DecodeIcon(image.data, is_icon);
            }
        } else if (entry.type.Matches(RT_ICON) || entry.type.Matches(RT_CURSOR)) {
            DecodeIcon(entry.data, entry.type.Matches(RT_ICON));
        } else if (entry.type.Matches(RT_DIALOG)) {
            vsd::dialogs::ParseDialogTemplate(entry.data);
        } else if (entry.type.Matches(RT_MENU)) {
            vsd::menus::ParseMenuTemplate(entry.data);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vsd::fuzz::Device();
    const bool whole_file = size >= SELFMAG && std::memcmp(data, ELFMAG, SELFMAG) == 0;
    if (whole_file) {
        vsd::fuzz::WriteDeviceFile(kModule, data, size);
    } else {
        const auto file = ModuleWith(data, size);
        vsd::fuzz::WriteDeviceFile(kModule, file.data(), file.size());
    }
    // The version as a program reads it: a buffer of exactly the size asked for.
    DWORD handle = 0;
    const DWORD version_size = GetFileVersionInfoSizeW(kModule, &handle);
    if (version_size > 0) {
        std::vector<BYTE> block(version_size);
        if (GetFileVersionInfoW(kModule, 0, version_size, block.data())) {
            LPVOID fixed = nullptr;
            UINT length = 0;
            VerQueryValueW(block.data(), u"\\", &fixed, &length);
        }
    }
    // The section as the module loader reads it.
    static const std::string host_path = vsd::ResolveDevicePath(kModule)->host_path;
    std::vector<std::uint8_t> section;
    DWORD error = 0;
    if (!vsd::resources::ReadElfSection(host_path, vsd::resources::kResourceSection, section, &error))
        return 0;
    DecodeEntries(vsd::resources::ParseRes(section));
    return 0;
}
