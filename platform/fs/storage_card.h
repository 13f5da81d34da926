// The phone's storage card: while one is inserted, the device shows a host folder as "\Storage Card". The
// record ROOT/storage-card names the folder and the card's capacity; an empty folder of that name in the
// device's root stands for the card in listings. Paths below "\Storage Card" resolve into the host folder,
// and a write that would fill the card beyond its capacity fails with ERROR_DISK_FULL, as on a full card.
// Without a card, "\Storage Card" is an ordinary name: a program may make a folder of it, as on the phone
// (and a card cannot go in while that folder holds files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/text.h"

namespace vsd {

inline constexpr WStringView kStorageCardFolder = u"Storage Card";

struct StorageCard {
    std::filesystem::path host_folder;  // absolute
    std::uint64_t capacity = 0;         // bytes; 0: as much as the host folder takes
};

// The inserted card of this process's device, or nullopt.
std::optional<StorageCard> InsertedStorageCard();
// Puts a card in (replacing one that is in) or takes it out; false with `error` set.
bool InsertStorageCard(const StorageCard& card, std::string* error);
bool RemoveStorageCard(std::string* error);
// The bytes the files on the card take.
std::uint64_t StorageCardUsedBytes(const StorageCard& card);

}  // namespace vsd
