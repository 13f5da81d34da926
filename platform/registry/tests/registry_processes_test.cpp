// The registry between real processes of one device, and a registry file that is damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/tests/registry_fixture.h"

namespace vsd::testing {
namespace {

const std::string kHelper = "registry_test_helper";

// Helper answers read "error value": "2 0" is ERROR_FILE_NOT_FOUND with no number, "0 2" is
// success with the number 2. The reader asks once before the write, so an answer remembered from
// that first look would show up as a wrong second one.
TEST_F(RegistryTest, WritesAreSeenByAnotherProcess) {
    auto writer = StartChild(kHelper);
    auto reader = StartChild(kHelper);
    EXPECT_EQ(reader->Call("get-dword Software\\Microsoft\\Speech TrainCount"), "2 0");
    ASSERT_EQ(writer->Call("set-dword Software\\Microsoft\\Speech TrainCount 2"), "0");
    EXPECT_EQ(reader->Call("get-dword software\\microsoft\\speech traincount"), "0 2");
    // And by this process, through the same file.
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", &key), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"TrainCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    // The reader deletes what the writer stored, and the handle this process opened earlier must
    // notice without being opened again.
    ASSERT_EQ(reader->Call("delete-value Software\\Microsoft\\Speech TrainCount"), "0");
    EXPECT_EQ(RegQueryValueExW(key, u"TrainCount", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(writer->Call("get-dword Software\\Microsoft\\Speech TrainCount"), "2 0");
}

// Four processes each write 60 numbered values, and a subkey of the same name for each, into one
// key. All 4 * 60 = 240 of both must be there afterwards.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 4, kCount = 60;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(StartChild(kHelper));
    // Every child gets its order before the first answer is awaited; waiting inside this loop
    // would run the writers one after another and test no contention.
    for (int w = 0; w < kWriters; ++w) {
        writers[w]->Send("write-many Software\\Load w" + std::to_string(w) + "_ " + std::to_string(kCount));
    }
    for (auto& w : writers)
        EXPECT_EQ(w->ReadLine(), "0");

    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Load", &key), ERROR_SUCCESS);
    std::set<std::string> values, subkeys;
    // Both sizes go in as capacity and come out as length, so they are declared afresh for each
    // index. The loop has no count of its own and ends at ERROR_NO_MORE_ITEMS; any other error
    // stops the test.
    for (DWORD i = 0;; ++i) {
        WCHAR name[32];
        DWORD name_size = 32, number = 0, size = 4;
        const LONG error = RegEnumValueW(key, i, name, &name_size, nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(&number), &size);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(error, ERROR_SUCCESS);
        // The name carries the expected number after its underscore, so w2_17 must hold 17. This
        // catches data stored under the wrong name, which a plain count would miss.
        const std::string text = ToUtf8(name);
        EXPECT_EQ(std::to_string(number), text.substr(text.find('_') + 1));
        values.insert(text);
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[32];
        DWORD name_size = 32;
        const LONG error = RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(error, ERROR_SUCCESS);
        subkeys.insert(ToUtf8(name));
    }
    // Sets drop duplicates, so a name listed twice cannot stand in for a lost one.
    EXPECT_EQ(values.size(), std::size_t{kWriters * kCount});
    EXPECT_EQ(subkeys, values);
}

// Read-add-write cycles from several processes under one named mutex: no update may be lost.
TEST_F(RegistryTest, UpdatesUnderANamedMutexAddUp) {
    // Each of the 4 children adds one 40 times, so the counter must end at 160. A single write is
    // atomic by itself, but a read followed by a write is not; without the mutex two children
    // could read the same number and one step would vanish.
    constexpr int kProcesses = 4, kSteps = 40;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i)
        children.push_back(StartChild(kHelper));
    for (auto& c : children)
        c->Send("increment Software\\Counter Hits " + std::to_string(kSteps) + " CounterLock");
    for (auto& c : children)
        EXPECT_EQ(c->ReadLine(), "0");
    EXPECT_EQ(children[0]->Call("get-dword Software\\Counter Hits"),
              "0 " + std::to_string(kProcesses * kSteps));
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<char> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Each kind of damage gets its own device with a properly written registry, which is then spoiled
// while no process has it open. Opening, creating and setting must all report ERROR_BADDB, and the
// file must stay byte for byte the same.
TEST_F(RegistryTest, DamagedFileGivesAClearErrorAndStaysAsItWas) {
    struct Damage {
        const char* what;
        void (*apply)(const std::filesystem::path& file);
    };
    const Damage damages[] = {
        {"not a database",
         [](const std::filesystem::path& file) {
             // Opening for output alone truncates, so the whole file becomes 8192 letters.
             std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
         }},
        {"header overwritten",
         [](const std::filesystem::path& file) {
             // Opening with in and out together does not truncate: only the first 32 bytes change,
             // which covers the signature at the start of an SQLite file, and the rest stays.
             std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
             f.write("garbage garbage garbage garbage!", 32);
         }},
        {"pages zeroed",
         [](const std::filesystem::path& file) {
             std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
             // The first 4096 bytes, header included, stay intact and the next 12288 become zero,
             // so the file still looks like a database at its start and the damage only shows
             // further in.
             f.seekp(4096);
             const std::string zeros(3 * 4096, '\0');
             f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
         }},
    };
    for (const auto& damage : damages) {
        TempDevice device;
        SetDeviceRootForProcess(device.root());
        auto writer = StartChildOn(kHelper, device.root());
        ASSERT_EQ(writer->Call("write-many Software\\Microsoft\\Speech v 40"), "0");
        ASSERT_EQ(writer->Finish(), 0);  // the last connection closes and folds its log into the file
        // With a log left beside it, SQLite could take pages from there and the damage to the main
        // file might go unnoticed.
        ASSERT_FALSE(std::filesystem::exists(device.root() / "registry.db-wal"));
        const auto file = device.root() / "registry.db";
        damage.apply(file);
        // Taken after the damage and before this process makes its first registry call on the
        // device, so any attempt to repair or recreate the file shows up as a difference.
        const std::vector<char> damaged = ReadFile(file);

        HKEY key = nullptr;
        const LONG open =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_READ, &key);
        const LONG create =
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, 0, nullptr, &key, nullptr);
        DWORD value = 5;
        // Sets a value directly on the root, because no other key can be opened in a damaged
        // registry.
        const LONG set =
            RegSetValueExW(HKEY_LOCAL_MACHINE, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
        for (const LONG error : {open, create, set})
            EXPECT_EQ(error, ERROR_BADDB) << damage.what;
        EXPECT_FALSE(LastRegistryFailure().empty());
        EXPECT_EQ(ReadFile(file), damaged)
            << damage.what << ": the damaged file is kept for whoever repairs it";
        EXPECT_EQ(ReadDeviceText(u"PlatformType"), u"PocketPC")
            << "device settings fall back to their defaults";
        // The loop's device goes out of scope at the end of this pass, so the process must be
        // pointed back at the fixture's own device first.
        SetDeviceRootForProcess(device_.root());
    }
}

}  // namespace
}  // namespace vsd::testing
