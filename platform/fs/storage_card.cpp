/*
 * Keeps the storage card as a two-line text record: the host folder, then the capacity. Inserting
 * writes that record and makes the placeholder folder, removing deletes both, and
 * InsertedStorageCard reads the record afresh on each call, so no state is held in memory. The
 * used size is found by walking the host folder, not from a stored count.
 */
#include "platform/fs/storage_card.h"

#include <fstream>
#include <system_error>

#include "platform/core/device.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

fs::path RecordFile() {
    return DeviceRoot() / "storage-card";
}
fs::path Placeholder() {
    return DeviceFileSystemRoot() / ToUtf8(kStorageCardFolder);
}

}  // namespace

// The folder is read as a whole line, so spaces in it survive. A missing record, an empty first
// line or an unreadable capacity all mean no card.
std::optional<StorageCard> InsertedStorageCard() {
    std::ifstream in(RecordFile());
    std::string folder;
    std::uint64_t capacity = 0;
    if (!std::getline(in, folder) || folder.empty() || !(in >> capacity))
        return std::nullopt;
    return StorageCard{folder, capacity};
}

bool InsertStorageCard(const StorageCard& card, std::string* error) {
    std::error_code ec;
    if (!DeviceExists()) {
        *error = "no device at " + DeviceRoot().string();
        return false;
    }
    if (!card.host_folder.is_absolute() || !fs::is_directory(card.host_folder, ec)) {
        *error = card.host_folder.string() + " is not a folder of the host";
        return false;
    }
    const fs::path placeholder = Placeholder();
    // Something already at the placeholder's name is accepted when a card is in, since this call
    // then replaces it, or when it is an empty folder. symlink_status does not follow links, so a
    // link there is not taken for a folder.
    if (fs::exists(fs::symlink_status(placeholder, ec)) && !InsertedStorageCard() &&
        !(fs::is_directory(fs::symlink_status(placeholder, ec)) && fs::is_empty(placeholder, ec))) {
        *error = "the device already has a folder \\" + ToUtf8(kStorageCardFolder) + " of its own";
        return false;
    }
    fs::create_directory(placeholder, ec);
    // Writing beside the record and renaming over it keeps a reader from seeing half a record. The
    // inner scope closes the stream before the rename.
    const fs::path staged = RecordFile().string() + ".new";
    {
        std::ofstream out(staged, std::ios::trunc);
        out << card.host_folder.string() << '\n' << card.capacity << '\n';
        if (!out) {
            *error = "cannot write " + staged.string();
            return false;
        }
    }
    fs::rename(staged, RecordFile(), ec);
    if (ec) {
        *error = "cannot write " + RecordFile().string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool RemoveStorageCard(std::string* error) {
    std::error_code ec;
    if (!InsertedStorageCard()) {
        *error = "no storage card is inserted";
        return false;
    }
    fs::remove(RecordFile(), ec);
    // The stand-in folder goes with the card; files a program left in it (written while no card was in) stay.
    fs::remove(Placeholder(), ec);
    return true;
}

std::uint64_t StorageCardUsedBytes(const StorageCard& card) {
    std::uint64_t used = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(card.host_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            used += it->file_size(ec);
    }
    return used;
}

}  // namespace vsd
