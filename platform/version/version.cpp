#include "platform/version/version.h"

#include <cstring>
#include <vector>

#include "platform/core/handles.h"
#include "platform/fs/device_path.h"
#include "platform/resources/elf_section.h"
#include "platform/resources/res_format.h"
#include "platform/resources/resources.h"

namespace {

// The bytes of the file's VERSIONINFO resource, or an empty block with the last error set.
std::vector<BYTE> ReadVersionBlock(LPCWSTR file_name) {
    const auto resolved = vsd::ResolveDevicePath(file_name);
    if (!resolved)
        return {};
    if (!resolved->exists || resolved->IsDirectory()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    std::vector<std::uint8_t> section;
    DWORD error = 0;
    if (!vsd::resources::ReadElfSection(resolved->host_path, vsd::resources::kResourceSection, section,
                                        &error)) {
        SetLastError(error == ERROR_FILE_NOT_FOUND ? error : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return {};
    }
    const vsd::resources::ResFile file = vsd::resources::ParseRes(section);
    for (const auto& entry : file.entries) {
        if (!entry.type.Matches(RT_VERSION) || entry.data.size() >= 0x10000)
            continue;
        // The block says its own length in its first word, and VerQueryValueW reads as far as that says: a
        // block cut shorter than its length is damaged.
        if (entry.data.size() < 2 ||
            std::size_t{entry.data[0]} + (std::size_t{entry.data[1]} << 8) > entry.data.size()) {
            SetLastError(ERROR_INVALID_DATA);
            return {};
        }
        return {entry.data.begin(), entry.data.end()};
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return {};
}

// Where the fixed information sits in a VS_VERSIONINFO block: after its three words and the key
// "VS_VERSION_INFO", aligned to 4 bytes.
constexpr std::size_t kFixedOffset = 40;

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR file_name, LPDWORD handle) {
    if (handle != nullptr) {
        *handle = 0;
    }
    return static_cast<DWORD>(ReadVersionBlock(file_name).size());
}

BOOL GetFileVersionInfoW(LPCWSTR file_name, DWORD, DWORD size, LPVOID data) {
    const std::vector<BYTE> block = ReadVersionBlock(file_name);
    if (block.empty()) {
        return FALSE;
    }
    if (data == nullptr || size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length) {
    if (block == nullptr || sub_block == nullptr || buffer == nullptr || sub_block[0] != u'\\' ||
        sub_block[1] != 0) {
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(block);
    // Nothing past the block's own length (its first word) is read.
    WORD total = 0;
    std::memcpy(&total, bytes, sizeof total);
    if (total < kFixedOffset + sizeof(VS_FIXEDFILEINFO)) {
        return FALSE;
    }
    WORD value_length = 0;
    std::memcpy(&value_length, bytes + 2, sizeof value_length);
    static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
    if (value_length < sizeof(VS_FIXEDFILEINFO) || std::memcmp(bytes + 6, kKey, sizeof kKey) != 0) {
        return FALSE;
    }
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, bytes + kFixedOffset, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE) {
        return FALSE;
    }
    *buffer = const_cast<BYTE*>(bytes + kFixedOffset);
    if (length != nullptr) {
        *length = sizeof(VS_FIXEDFILEINFO);
    }
    return TRUE;
}
