// Device tool: the storage card. `card insert HOSTDIR` puts a card in that shows the host folder as
// "\Storage Card" and names that folder in the storage manager's profile (value Folder of
// HKLM\System\StorageManager\Profiles\PROFILE), where programs look for it; `card remove` takes it out again,
// as a person pulls the card: the folder goes, the profile stays.
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/core/text.h"
#include "platform/fs/storage_card.h"
#include "platform/registry/registry.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

namespace fs = std::filesystem;

// The storage manager's profiles a card can come under.
constexpr const char* kProfiles[] = {"SDMMC", "SDMemory", "MMC", "MiniSD", "SD", "PCMCIA", "HDProfile"};

// Opens the profile's key or creates it, so other values already under it stay. The name goes into
// the path as it is: SDMemory gives System\StorageManager\Profiles\SDMemory. Insert has checked it
// against kProfiles before, so it cannot hold a backslash that would lead to another key.
bool WriteProfile(const std::string& profile) {
    const WString path = u"System\\StorageManager\\Profiles\\" + FromUtf8(profile);
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        const WString folder(kStorageCardFolder);
        // The size is in bytes and counts the closing zero: the 12 characters of "Storage Card"
        // make (12 + 1) * 2 = 26.
        result = RegSetValueExW(key, u"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    // One check serves both calls, since result holds the failure of the creation or, when that
    // went well, of the write.
    if (result != ERROR_SUCCESS) {
        const std::string problem = RegistryFileProblem(result);
        std::cerr << "vsd-device: card: cannot write HKLM\\" << ToUtf8(path) << ": "
                  << (problem.empty() ? DescribeError(static_cast<DWORD>(result)) : problem) << '\n';
        return false;
    }
    return true;
}

void Insert(const std::string& host, const std::string& profile, std::uint64_t capacity) {
    bool known = false;
    // The comparison is exact, so "sdmmc" is refused. This runs before anything changes, and a
    // wrong name gives status 2 where a failed operation gives 1.
    for (const char* p : kProfiles)
        known |= profile == p;
    if (!known) {
        std::cerr << "vsd-device: card: unknown profile " << profile
                  << " (one of SDMMC, SDMemory, MMC, MiniSD, SD, PCMCIA, HDProfile)\n";
        g_exit_status = 2;
        return;
    }
    std::error_code ec;
    // Made absolute because later runs of the tool, such as `card status`, may start in another
    // working folder.
    const fs::path folder = fs::absolute(host, ec);
    std::string error;
    // When fs::absolute failed, the card is not inserted and error is still empty, so the message
    // comes from ec.
    if (ec || !InsertStorageCard({folder, capacity}, &error)) {
        std::cerr << "vsd-device: card: " << (error.empty() ? ec.message() : error) << '\n';
        g_exit_status = 1;
        return;
    }
    // The card goes in first and the profile second; if the profile cannot be written, the card is
    // taken out again, so that a failed insert leaves no card that programs cannot find.
    if (!WriteProfile(profile)) {
        RemoveStorageCard(&error);
        g_exit_status = 1;
        return;
    }
    std::cout << "storage card in: \\" << ToUtf8(kStorageCardFolder) << " is " << folder.string() << '\n';
}

void Remove() {
    std::string error;
    if (!RemoveStorageCard(&error)) {
        std::cerr << "vsd-device: card: " << error << '\n';
        g_exit_status = 1;
    }
}

// Having no card is an answer and not a failure, so the exit status stays as it is.
void Status() {
    const auto card = InsertedStorageCard();
    if (!card) {
        std::cout << "no storage card\n";
        return;
    }
    std::cout << "\\" << ToUtf8(kStorageCardFolder) << " is " << card->host_folder.string() << ", "
              << StorageCardUsedBytes(*card) << " bytes used";
    // A capacity of 0 means that no limit was given, and then no total is printed.
    if (card->capacity != 0)
        std::cout << " of " << card->capacity;
    std::cout << '\n';
}

}  // namespace

void AddCardCommands(CLI::App& app) {
    auto* card =
        app.add_subcommand("card", "the storage card: insert a host folder as \\Storage Card, remove it");
    card->require_subcommand(1);
    // Static, because CLI11 keeps references to these and fills them while parsing, after this
    // function has returned. The callbacks capture nothing and read them here.
    static std::string host, profile = "SDMemory";
    static std::uint64_t capacity = 0;
    auto* insert = card->add_subcommand("insert", "insert a card that shows HOSTDIR as \\Storage Card");
    insert->add_option("HOSTDIR", host, "folder of the host")->required();
    insert->add_option("--profile", profile, "storage manager profile (default SDMemory)");
    insert->add_option("--capacity", capacity, "bytes the card holds (default: what the host folder takes)");
    insert->callback([] { Insert(host, profile, capacity); });
    card->add_subcommand("remove", "take the card out")->callback(Remove);
    card->add_subcommand("status", "which folder the card shows, and how full it is")->callback(Status);
}

}  // namespace vsd::tool
