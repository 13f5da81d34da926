/*
 * Exercises the tag database through its public calls, checking results, the exact bytes of the
 * list files and which kinds stay locked. Most tests save records through the fixture's handle,
 * read them back or damage the files, then probe the mutexes from another thread. A successful
 * load of a list holds its kind's mutex until the matching free, while single look-ups let go at
 * once. The last tests use a helper process to show that the locks and the saved files hold up
 * between processes, even when one is killed.
 */
#include "contracts/tag_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/mutex_lock.h"
#include "common/named_mutex.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/fs/tests/fs_fixture.h"
#include "platform/sync/sync.h"

namespace vsd::testing {
namespace {

// A record whose name and data this test owns.
struct Record {
    // Data is the number with its terminator, 2 bytes a unit: u"12" gives 2 * (2 + 1) = 6 bytes.
    // An empty number gives no data at all, hence a null pointer and length 0.
    Record(int32_t id, WString name, WString number = {}, uint16_t extra_flags = 0, uint8_t program = 0)
        : name(std::move(name)), data(number.empty() ? 0 : 2 * (number.size() + 1)) {
        if (!data.empty())
            std::memcpy(data.data(), number.c_str(), data.size());
        // The low bits of flags carry the data length, so the extra flags must lie above them.
        // `this->name` is needed because the parameter of that name has been moved from.
        object = {id,
                  static_cast<uint8_t>(this->name.size()),
                  program,
                  static_cast<uint16_t>(extra_flags | data.size()),
                  this->name.data(),
                  data.empty() ? nullptr : data.data()};
    }
    WString name;
    std::vector<BYTE> data;
    // Points into name and data above. Copying a Record copies these pointers unchanged, so the
    // source must outlive the copy's use; in Save(kind, {Record(...)}) the source temporaries last
    // until the call ends.
    VSDDBObject object{};
};

// The returned array borrows the names and data, so the records must stay alive while it is in
// use.
std::vector<VSDDBObject> Objects(std::vector<Record>& records) {
    std::vector<VSDDBObject> out;
    for (auto& r : records)
        out.push_back(r.object);
    return out;
}

class TagDatabaseTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        db_ = VSDDB_Init(u"\\Windows");
        ASSERT_NE(db_, nullptr);
    }
    // Expects a live handle, so a test that releases db_ itself must store a new one before it
    // ends.
    void TearDown() override {
        EXPECT_EQ(VSDDB_Release(db_), VSDDB_OK);
        FsTest::TearDown();
    }

    // An empty list is allowed: the count is 0 and the pointer may then be null.
    void Save(int kind, std::vector<Record> records) {
        auto objects = Objects(records);
        ASSERT_EQ(VSDDB_SaveDBObjectFile(db_, kind, static_cast<int32_t>(objects.size()), objects.data()),
                  VSDDB_OK);
    }

    // Whether another thread could take the kind's mutex right now (it is not held by anyone).
    static bool MutexIsFree(int kind) {
        bool free = false;
        // A mutex belongs to a thread and can be taken again by its owner, so a probe from the
        // test's own thread would succeed even while db_ holds it. The timeout of 0 makes the
        // probe answer at once, and the temporary lock is dropped at the end of its statement.
        std::thread([&] {
            vsd::NamedMutex mutex;
            mutex.Create(vsd::kTagDatabaseMutexes[kind]);
            free = vsd::MutexLock(mutex, 0).owns();
        }).join();
        return free;
    }

    VSDDBHandle db_ = nullptr;
};

TEST_F(TagDatabaseTest, TheFileHoldsCountHeadersNamesAndDataInRecordOrder) {
    Save(VSDDB_KIND_SIM, {Record(-1, u"Al", u"12", VSDDB_FLAG_SEEN), Record(-2, u"B")});
    // Little-endian layout: a 4-byte count, one 8-byte header per record (id, name length, program
    // byte, flags), then the names with terminators, then the data. The flags bytes 06 04 read as
    // 0x0406: length 6 plus the seen bit.
    const std::string expected =
        std::string("\x02\0\0\0", 4) +
        std::string("\xFF\xFF\xFF\xFF\x02\x00\x06\x04", 8) +  // id -1, 2 units, seen + 6 bytes
        std::string("\xFE\xFF\xFF\xFF\x01\x00\x00\x00", 8) + std::string("A\0l\0\0\0", 6) +
        std::string("B\0\0\0", 4) +
        std::string(
            "1\0"
            "2\0\0\0",
            6);
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\VSDSIMInfor.bin"), expected);

    // An empty list still produces a file, holding just a zero count.
    Save(VSDDB_KIND_APP, {});
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\VSDApp.bin"), std::string(4, '\0'));
}

TEST_F(TagDatabaseTest, ListsComeBackWithNamesDataAndFlags) {
    // 128 units no longer fit a signed byte, so this name catches a length read with the wrong
    // sign.
    const WString long_name(128, u'\u0416');
    Save(VSDDB_KIND_SIM, {Record(-1, u"\u5F20\u4F1F", u"+8613800000000", VSDDB_FLAG_UNAVAILABLE),
                          Record(-2, long_name), Record(-3, u"Bo", u"55")});
    int32_t count = 0;
    VSDDBObject* list = nullptr;
    ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_SIM, &count, &list, TRUE, TRUE), VSDDB_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(WString(list[0].name), u"\u5F20\u4F1F");
    EXPECT_EQ(WString(reinterpret_cast<const WCHAR*>(list[0].data)), u"+8613800000000");
    // 30 is the data length: 14 characters and a terminator, 2 bytes each. The flag bit comes back
    // beside it.
    EXPECT_EQ(list[0].flags, VSDDB_FLAG_UNAVAILABLE | 30);
    EXPECT_EQ(WString(list[1].name), long_name);
    EXPECT_EQ(list[1].data, nullptr) << "a record without data has no data block";
    EXPECT_EQ(WString(reinterpret_cast<const WCHAR*>(list[2].data)), u"55");
    EXPECT_EQ(VSDDB_FreeAllObject(db_, VSDDB_KIND_SIM), VSDDB_OK);

    VSDDBObject one{};
    ASSERT_EQ(VSDDB_GetObject(db_, -3, VSDDB_KIND_SIM, &one, TRUE, TRUE), VSDDB_OK);
    EXPECT_EQ(WString(one.name), u"Bo");
    // The list is readable and lacks the id, which is what makes this "not found" rather than
    // "failed".
    EXPECT_EQ(VSDDB_GetObject(db_, -9, VSDDB_KIND_SIM, &one, TRUE, TRUE), VSDDB_E_NOTFOUND);
    EXPECT_TRUE(MutexIsFree(VSDDB_KIND_SIM)) << "single look-ups drop the lock";
}

TEST_F(TagDatabaseTest, HighFlagBitsDoNotChangeTheDataLength) {
    Record odd(5, u"X");
    const BYTE five[5] = {1, 2, 3, 4, 5};
    // 0x4405 is a length of 5 with two higher bits set. Were those bits counted into the length,
    // the data of the next record would be looked for in the wrong place.
    odd.object.flags = 0x4405;
    odd.object.data = const_cast<BYTE*>(five);
    Record next(6, u"Y", u"9");
    VSDDBObject objects[] = {odd.object, next.object};
    ASSERT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_CONTACT, 2, objects), VSDDB_OK);
    // Count 4, two headers 16, "X" and "Y" with terminators 4 each, five raw bytes, and "9" with
    // its terminator 4: 37 bytes.
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\VSDContact.bin").size(), 4u + 16 + 4 + 4 + 5 + 4);
    VSDDBObject found{};
    ASSERT_EQ(VSDDB_GetObject(db_, 6, VSDDB_KIND_CONTACT, &found, TRUE, TRUE), VSDDB_OK);
    EXPECT_EQ(WString(reinterpret_cast<const WCHAR*>(found.data)), u"9");
}

TEST_F(TagDatabaseTest, AnEmptyListIsReadyButNotLoadedAndLocksNothing) {
    Save(VSDDB_KIND_CONTACT, {});
    int32_t count = -1;
    // Loading a list with no records fails and keeps no lock, so the caller has nothing to free.
    // Readiness differs: a file with a zero count is ready, a missing one is "not found".
    EXPECT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_CONTACT, &count, nullptr, FALSE, FALSE), VSDDB_E_FAILED);
    EXPECT_TRUE(MutexIsFree(VSDDB_KIND_CONTACT));
    EXPECT_EQ(VSDDB_IsDBReady(db_, VSDDB_KIND_CONTACT), VSDDB_OK);
    EXPECT_EQ(VSDDB_IsDBReady(db_, VSDDB_KIND_APP), VSDDB_E_NOTFOUND);
}

TEST_F(TagDatabaseTest, KindAllCombinesWhatExistsAndHoldsAllThreeUntilFreed) {
    Save(VSDDB_KIND_APP, {Record(-4095, u"Notes", u"\\Windows\\Notes.exe", 0, 1)});
    int32_t count = 0;
    VSDDBObject* list = nullptr;
    ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_ALL, &count, &list, TRUE, FALSE), VSDDB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].id, -4095);
    EXPECT_EQ(list[0].isProgram, 1);
    // The two kinds without a file are locked as well, so the free must cover the same range as
    // the load.
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_FALSE(MutexIsFree(kind)) << kind;
    EXPECT_EQ(VSDDB_FreeAllObject(db_, VSDDB_KIND_ALL), VSDDB_OK);
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_TRUE(MutexIsFree(kind)) << kind;
    // One existing list is enough to load the range but not for the range to be ready.
    EXPECT_EQ(VSDDB_IsDBReady(db_, VSDDB_KIND_ALL), VSDDB_E_NOTFOUND);
}

TEST_F(TagDatabaseTest, LoadingTwiceHoldsTheLockOnceSoOneFreeReleasesIt) {
    Save(VSDDB_KIND_APP, {Record(-4095, u"A")});
    int32_t count = 0;
    ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_APP, &count, nullptr, FALSE, FALSE), VSDDB_OK);
    EXPECT_FALSE(MutexIsFree(VSDDB_KIND_APP)) << "the count alone still holds the kind";
    // A mutex taken twice by one thread needs two releases. The second load must therefore not add
    // a hold, or the single free below would leave the kind locked.
    ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_APP, &count, nullptr, FALSE, FALSE), VSDDB_OK);
    EXPECT_EQ(VSDDB_FreeAllObject(db_, VSDDB_KIND_APP), VSDDB_OK);
    EXPECT_TRUE(MutexIsFree(VSDDB_KIND_APP));
}

TEST_F(TagDatabaseTest, SingleLookUpsAndPhoneNumbers) {
    Save(VSDDB_KIND_SIM, {Record(-1, u"Ann", u"0123456789")});
    // A null output pointer turns the look-up into a plain test of whether the id exists.
    EXPECT_EQ(VSDDB_GetObject(db_, -1, VSDDB_KIND_SIM, nullptr, TRUE, TRUE), VSDDB_OK);
    EXPECT_EQ(VSDDB_GetObject(db_, -2, VSDDB_KIND_ALL, nullptr, TRUE, TRUE), VSDDB_E_NOTFOUND);
    struct Case {
        int32_t id, capacity, result;
        WString number;
    } cases[] = {
        {-1, 32, VSDDB_OK, u"0123456789"}, {-1, 5, VSDDB_OK, u"0123"}, {-1, 1, VSDDB_OK, u""},
        {-7, 32, VSDDB_E_NOTFOUND, u""},   {-1, 0, VSDDB_E_ARG, u"?"},
    };
    for (const auto& c : cases) {
        // The filler shows whether the call wrote its own terminator, and the zero in the last
        // unit keeps the comparison inside the buffer if it did not.
        std::vector<WCHAR> out(32, u'?');
        out[31] = 0;
        EXPECT_EQ(VSDDB_GetPhoneNumber(db_, c.id, out.data(), c.capacity), c.result) << c.capacity;
        if (c.result != VSDDB_E_ARG) {
            EXPECT_EQ(WString(out.data()), c.number) << c.capacity;
        }
    }
    EXPECT_EQ(VSDDB_GetPhoneNumber(db_, -1, nullptr, 5), VSDDB_E_ARG);
}

TEST_F(TagDatabaseTest, ASimNameFileTakesOverTheSimKind) {
    Save(VSDDB_KIND_SIM, {Record(-1, u"Infor")});
    // The mere presence of this file, even with a zero count, redirects later saves and loads of
    // the kind. The old file keeps its 24 bytes: count 4, header 8, and "Infor" with its
    // terminator 12.
    WriteDeviceFile(u"\\Windows\\VSDSIMName.bin", std::string(4, '\0'));
    Save(VSDDB_KIND_SIM, {Record(-1, u"Name"), Record(-2, u"Two")});
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\VSDSIMInfor.bin").size(), 4u + 8 + 12)
        << "the old file is left alone";
    int32_t count = 0;
    ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_SIM, &count, nullptr, FALSE, FALSE), VSDDB_OK);
    EXPECT_EQ(count, 2);
    VSDDB_FreeAllObject(db_, VSDDB_KIND_SIM);
}

TEST_F(TagDatabaseTest, FileTimesTakeTheLatestOfTheRange) {
    // Starts non-zero to prove that the call writes the time. With no files the whole range
    // answers OK and a zero time, whereas a single missing kind is "not found".
    FILETIME time{1, 1};
    EXPECT_EQ(VSDDB_GetDBFileTime(db_, VSDDB_KIND_ALL, &time), VSDDB_OK);
    EXPECT_EQ(time.dwLowDateTime | time.dwHighDateTime, 0u);
    EXPECT_EQ(VSDDB_GetDBFileTime(db_, VSDDB_KIND_APP, &time), VSDDB_E_NOTFOUND);
    Save(VSDDB_KIND_APP, {});
    // Moves the first file two hours back, so the two times differ whatever the resolution of the
    // host's file times.
    std::filesystem::last_write_time(HostPath("Windows/VSDApp.bin"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    Save(VSDDB_KIND_CONTACT, {});
    FILETIME app{}, contact{}, all{};
    ASSERT_EQ(VSDDB_GetDBFileTime(db_, VSDDB_KIND_APP, &app), VSDDB_OK);
    ASSERT_EQ(VSDDB_GetDBFileTime(db_, VSDDB_KIND_CONTACT, &contact), VSDDB_OK);
    ASSERT_EQ(VSDDB_GetDBFileTime(db_, VSDDB_KIND_ALL, &all), VSDDB_OK);
    EXPECT_LT(CompareFileTime(&app, &contact), 0);
    EXPECT_EQ(CompareFileTime(&all, &contact), 0);
}

TEST_F(TagDatabaseTest, BadArgumentsAreRefused) {
    int32_t count = 0;
    VSDDBObject one{};
    EXPECT_EQ(VSDDB_Init(nullptr), nullptr);
    EXPECT_EQ(VSDDB_Release(nullptr), VSDDB_E_ARG);
    // The readiness check answers "not found" for a null handle, unlike the neighbouring calls,
    // which report a bad argument.
    EXPECT_EQ(VSDDB_IsDBReady(nullptr, VSDDB_KIND_ALL), VSDDB_E_NOTFOUND);
    EXPECT_EQ(VSDDB_IsDBReady(db_, 3), VSDDB_E_ARG);
    EXPECT_EQ(VSDDB_GetAllObject(nullptr, VSDDB_KIND_APP, &count, nullptr, 0, 0), VSDDB_E_ARG);
    EXPECT_EQ(VSDDB_GetAllObject(db_, 7, &count, nullptr, 0, 0), VSDDB_E_ARG);
    EXPECT_EQ(VSDDB_FreeAllObject(db_, -1), VSDDB_E_ARG);
    EXPECT_EQ(VSDDB_GetObject(db_, 1, 99, &one, 0, 0), VSDDB_E_ARG);
    // A save needs one particular kind; the whole range names no single file to write.
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_ALL, 0, nullptr), VSDDB_E_NOTFOUND);
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, 1, nullptr), VSDDB_E_ARG);
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, 0, nullptr), VSDDB_OK);
}

TEST_F(TagDatabaseTest, ANegativeCountIsRefusedAndTheListKept) {
    Save(VSDDB_KIND_APP, {Record(-4095, u"Keep")});
    const std::string before = ReadDeviceFile(u"\\Windows\\VSDApp.bin");
    Record one(-4094, u"New");
    // Refused with and without a record pointer, and before the file is touched, as the comparison
    // of its bytes shows.
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, -1, &one.object), VSDDB_E_ARG);
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, -1, nullptr), VSDDB_E_ARG);
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\VSDApp.bin"), before);
}

// Without any readable list nothing is known about an id: look-ups answer "failed", never "not found", so a
// clean-up that deletes the tags of vanished targets leaves every tag alone.
TEST_F(TagDatabaseTest, LookUpsWithoutAnyReadableListAnswerFailedNotNotFound) {
    struct Case {
        const char* what;
        const char* bytes;  // null: no file
        // Given explicitly because the bytes contain zeros, at which a plain C string would end.
        // The damaged case promises 5 records and supplies one byte.
        std::size_t size;
    } cases[] = {
        {"missing", nullptr, 0},
        {"empty", "\0\0\0\0", 4},
        {"damaged", "\x05\0\0\0\x01", 5},
    };
    for (const auto& c : cases) {
        for (LPCWSTR file :
             {u"\\Windows\\VSDSIMInfor.bin", u"\\Windows\\VSDApp.bin", u"\\Windows\\VSDContact.bin"}) {
            // Clears what the previous case wrote, so that the case without bytes really has no
            // file.
            DeleteFileW(file);
            if (c.bytes)
                WriteDeviceFile(file, std::string(c.bytes, c.size));
        }
        VSDDBObject found{};
        WCHAR number[8] = {};
        EXPECT_EQ(VSDDB_GetObject(db_, -1, VSDDB_KIND_SIM, &found, TRUE, TRUE), VSDDB_E_FAILED) << c.what;
        EXPECT_EQ(VSDDB_GetObject(db_, 6, VSDDB_KIND_ALL, nullptr, FALSE, FALSE), VSDDB_E_FAILED) << c.what;
        EXPECT_EQ(VSDDB_GetPhoneNumber(db_, -1, number, 8), VSDDB_E_FAILED) << c.what;
        EXPECT_EQ(VSDDB_ExcuteObject(db_, -4095, VSDDB_KIND_APP), VSDDB_E_FAILED) << c.what;
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_TRUE(MutexIsFree(kind)) << c.what << " " << kind;
    }
    Save(VSDDB_KIND_CONTACT, {Record(5, u"Five")});
    EXPECT_EQ(VSDDB_GetObject(db_, 6, VSDDB_KIND_ALL, nullptr, FALSE, FALSE), VSDDB_E_NOTFOUND)
        << "one readable list of the range is enough to know";
}

// A name already taken by another kind of object: the kind's lock cannot be had, so its list is neither read
// nor written.
TEST_F(TagDatabaseTest, AKindWhoseMutexCannotBeHadIsNeitherReadNorWritten) {
    Save(VSDDB_KIND_APP, {Record(-4095, u"Keep")});
    // The old handle goes first so that the mutex name is free for the event. Named events and
    // mutexes share one namespace, so creating a mutex under the event's name then fails.
    ASSERT_EQ(VSDDB_Release(db_), VSDDB_OK);
    vsd::UniqueHandle squatter(CreateEventW(nullptr, TRUE, FALSE, vsd::kTagDatabaseMutexes[VSDDB_KIND_APP]));
    ASSERT_TRUE(squatter);
    db_ = VSDDB_Init(u"\\Windows");
    ASSERT_NE(db_, nullptr);
    const std::string before = ReadDeviceFile(u"\\Windows\\VSDApp.bin");
    Record one(-4094, u"New");
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, 1, &one.object), VSDDB_E_FILE);
    EXPECT_EQ(ReadDeviceFile(u"\\Windows\\VSDApp.bin"), before);
    int32_t count = 0;
    EXPECT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_APP, &count, nullptr, FALSE, FALSE), VSDDB_E_FAILED);
    EXPECT_EQ(VSDDB_GetObject(db_, -4095, VSDDB_KIND_APP, nullptr, FALSE, FALSE), VSDDB_E_FAILED);
    // Closing the event frees the name. The same db_ handle works from here on, so the mutex is
    // tried again on a later call and not just in VSDDB_Init.
    squatter.Reset();
    EXPECT_EQ(VSDDB_GetObject(db_, -4095, VSDDB_KIND_APP, nullptr, FALSE, FALSE), VSDDB_OK)
        << "the mutex is created once its name is free";
}

// Files written by something other than the library: never read past their end, refused as unreadable.
TEST_F(TagDatabaseTest, DamagedFilesAreRefusedWithoutReadingPastTheirEnd) {
    // Builds one 8-byte record header: id at offset 0, name length at 4, a zero program byte at 5
    // and flags with the data length at 6.
    auto header = [](int32_t id, uint8_t name_length, uint16_t flags) {
        std::string h(8, '\0');
        std::memcpy(h.data(), &id, 4);
        h[4] = static_cast<char>(name_length);
        std::memcpy(h.data() + 6, &flags, 2);
        return h;
    };
    const std::string one = std::string("\x01\0\0\0", 4);
    // Each case promises more than the file holds. The huge count is -1 when read as signed, and
    // multiplied by 8 header bytes it overflows 32 bits; a name of 200 units needs 400 bytes where
    // next to none follow.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count only, no headers", one},
        {"huge count", std::string("\xFF\xFF\xFF\xFF", 4) + header(1, 0, 0)},
        {"short count", std::string("\x01\0", 2)},
        {"name runs past the end", one + header(1, 200, 0) + "A\0"},
        {"data runs past the end", one + header(1, 1, 1000) + std::string("A\0\0\0", 4) + "12"},
        {"header cut", one + header(1, 1, 0).substr(0, 5)},
    };
    for (const auto& c : cases) {
        WriteDeviceFile(u"\\Windows\\VSDContact.bin", c.bytes);
        int32_t count = 0;
        VSDDBObject* list = nullptr;
        VSDDBObject found{};
        EXPECT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_CONTACT, &count, &list, TRUE, TRUE), VSDDB_E_FAILED)
            << c.what;
        // "Failed" and not "not found": a damaged list says nothing about whether the id exists.
        EXPECT_EQ(VSDDB_GetObject(db_, 1, VSDDB_KIND_CONTACT, &found, TRUE, TRUE), VSDDB_E_FAILED) << c.what;
        EXPECT_TRUE(MutexIsFree(VSDDB_KIND_CONTACT)) << c.what;
    }
}

TEST_F(TagDatabaseTest, AProgramRecordStartsItsProgramInsideTheDeviceOnly) {
    std::filesystem::copy_file(std::string(VSD_BINARY_DIR) + "/tests/shell_test_child",
                               HostPath("Windows/Child.exe"));
    // The second path climbs out of the device's root with "..", so its start must fail although
    // the record itself is found.
    Save(VSDDB_KIND_APP, {Record(-4095, u"Child", u"\\Windows\\Child.exe", 0, 1),
                          Record(-4094, u"Escape", u"\\..\\..\\bin\\true.exe", 0, 1)});
    ASSERT_EQ(VSDDB_ExcuteObject(db_, -4095, VSDDB_KIND_APP), VSDDB_OK);
    // The child runs on its own, so its file is polled for up to 200 * 25 ms = 5 seconds. Text
    // beginning with "<error" means the file cannot be read yet.
    for (int i = 0; i < 200 && ReadDeviceFile(u"\\Temp\\started.txt").rfind("<error", 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(ReadDeviceFile(u"\\Temp\\started.txt"), "\\Windows\\Child.exe");
    EXPECT_EQ(VSDDB_ExcuteObject(db_, -4094, VSDDB_KIND_APP), VSDDB_E_FAILED);
    EXPECT_EQ(VSDDB_ExcuteObject(db_, -4000, VSDDB_KIND_APP), VSDDB_E_NOTFOUND);
}

TEST_F(TagDatabaseTest, AReaderHoldingAListBlocksAWriterInAnotherProcess) {
    Save(VSDDB_KIND_APP, {Record(1, u"Old")});
    int32_t count = 0;
    ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_APP, &count, nullptr, FALSE, FALSE), VSDDB_OK);
    auto writer = StartHelper(std::string(VSD_BINARY_DIR) + "/tests/tagdb_test_helper");
    // Send does not wait for a reply; waiting here would hang, since the writer cannot finish
    // until this thread frees the list.
    writer->Send("save 1 New");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Names are stored as 2-byte units, so "Old" is searched with its zero bytes and an explicit
    // length of 5, leaving out the last zero.
    EXPECT_NE(ReadDeviceFile(u"\\Windows\\VSDApp.bin").find(std::string("O\0l\0d", 5)), std::string::npos)
        << "the writer must wait for the reader";
    EXPECT_EQ(VSDDB_FreeAllObject(db_, VSDDB_KIND_APP), VSDDB_OK);
    EXPECT_EQ(writer->ReadLine(), "saved 0");
    EXPECT_NE(ReadDeviceFile(u"\\Windows\\VSDApp.bin").find(std::string("N\0e\0w", 5)), std::string::npos);
    writer->Send("quit");
    EXPECT_EQ(writer->Reap(), 0);
}

// A writer killed at random moments of its saves: every reader afterwards finds the whole old list or the
// whole new one, never an empty or cut one.
TEST_F(TagDatabaseTest, AWriterKilledWhileSavingLeavesTheOldListOrTheNewOne) {
    constexpr int kRecords = 3000;
    constexpr int kKills = 25;
    WString alpha = u"Alpha";
    std::vector<VSDDBObject> first;
    // The records share one name buffer. The file comes to 4 + 3000 * (8 + 12) = 60,004 bytes,
    // which gives a kill some chance of landing inside a save.
    for (int i = 0; i < kRecords; ++i)
        first.push_back(VSDDBObject{i + 1, 5, 0, 0, alpha.data(), nullptr});
    ASSERT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, kRecords, first.data()), VSDDB_OK);
    // A fixed seed repeats the same series of delays on each run, though where a kill lands still
    // depends on timing.
    unsigned seed = 469;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        auto writer = StartHelper(std::string(VSD_BINARY_DIR) + "/tests/tagdb_test_helper");
        // Waiting for the reply makes sure the helper is at work before the delay, which is below
        // 40 ms, starts.
        ASSERT_EQ(writer->Call("churn " + std::to_string(VSDDB_KIND_APP) + " " + std::to_string(kRecords)),
                  "churning");
        std::this_thread::sleep_for(std::chrono::microseconds(rand_r(&seed) % 40000));
        writer->Kill();
        int32_t count = 0;
        VSDDBObject* objects = nullptr;
        // Success also shows that a lock left behind by the killed writer can be taken over. The
        // list found here is the starting point of the next round.
        ASSERT_EQ(VSDDB_GetAllObject(db_, VSDDB_KIND_APP, &count, &objects, TRUE, FALSE), VSDDB_OK);
        ASSERT_EQ(count, kRecords);
        // Both versions have the same count, so the count alone cannot reveal a mixture. The first
        // name decides which version this is, and the other records must match it.
        const WString name(objects[0].name, objects[0].nameLength);
        EXPECT_TRUE(name == u"Alpha" || name == u"Beta");
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(WString(objects[i].name, objects[i].nameLength), name) << i;
        EXPECT_EQ(VSDDB_FreeAllObject(db_, VSDDB_KIND_APP), VSDDB_OK);
    }
}

TEST_F(TagDatabaseTest, AReaderKilledWhileHoldingAListLeavesTheKindUsable) {
    Save(VSDDB_KIND_APP, {Record(1, u"Old")});
    auto reader = StartHelper(std::string(VSD_BINARY_DIR) + "/tests/tagdb_test_helper");
    // The reply arrives once the list is held, so the kill is certain to hit a lock owner.
    ASSERT_EQ(reader->Call("hold 1"), "held 0");
    reader->Kill();
    Record next(2, u"Next");
    // A mutex whose owner died is handed to the next waiter as abandoned. That result must count
    // as ownership, or the kind would be refused here.
    EXPECT_EQ(VSDDB_SaveDBObjectFile(db_, VSDDB_KIND_APP, 1, &next.object), VSDDB_OK);
    EXPECT_EQ(VSDDB_GetObject(db_, 2, VSDDB_KIND_APP, nullptr, FALSE, FALSE), VSDDB_OK);
    EXPECT_TRUE(MutexIsFree(VSDDB_KIND_APP));
}

}  // namespace
}  // namespace vsd::testing
